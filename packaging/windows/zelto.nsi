; Zelto's installer for 64-bit Windows: per user, without elevation, into
; %LOCALAPPDATA%\Programs\Zelto. packaging/windows/CMakeLists.txt builds it:
;   makensis -DVERSION=2.0 -DVERSION_QUAD=2.0.0.0 -DEXE=zelto.exe -DICON=zelto.ico -DOUTFILE=setup.exe zelto.nsi
;
; NSIS and not an MSI (wixl): a per-user MSI is the Windows Installer's
; second-class case. Its Add/Remove Programs entry is written by the
; Installer itself (no QuietUninstallString; Wine's Installer puts it under
; HKLM, out of a standard user's reach on Windows), files in the profile need
; an HKCU key path per component, and the dual-mode ALLUSERS/MSIINSTALLPERUSER
; properties that move ProgramFiles into the profile are Windows-only and
; beyond wixl. NSIS writes exactly the HKCU keys below and its uninstaller
; removes exactly those, the program's own autostart value included; it never
; asks for elevation and never touches %LOCALAPPDATA%\Zelto, where the user's
; store lives, so an upgrade (installed over the old version) and an
; uninstall both keep it.

Unicode true
; The 32-bit stub would also run on 64-bit Windows, but the program is 64-bit
; only, and so are the systems the installer is tested on.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma

!include "FileFunc.nsh"

!define PRODUCT "Zelto"
!define PUBLISHER "Quillon Software"
!define CLASS "Zelto.Collection"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelto"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zelto"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Zelto developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

DirText "Setup will install ${PRODUCT} ${VERSION} for you alone, in the folder below. It needs no administrator."
UninstallText "This removes ${PRODUCT} from $INSTDIR, with its Start-menu shortcut, the .zel file type and its start with Windows. Your collections, the rotation's list in %LOCALAPPDATA%\Zelto and the settings stay."

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "Zelto"
    SetOutPath "$INSTDIR"
    File "/oname=zelto.exe" "${EXE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zelto.exe" "" "$INSTDIR\zelto.exe" 0 \
        SW_SHOWNORMAL "" "Zelto - Wallpaper Changer"

    ; A .zel file opens in Zelto; a second start hands it to a running one.
    WriteRegStr HKCU "Software\Classes\.zel" "" "${CLASS}"
    WriteRegStr HKCU "Software\Classes\${CLASS}" "" "Zelto collection"
    WriteRegStr HKCU "Software\Classes\${CLASS}\DefaultIcon" "" '"$INSTDIR\zelto.exe",0'
    WriteRegStr HKCU "Software\Classes\${CLASS}\shell\open\command" "" '"$INSTDIR\zelto.exe" "%1"'

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\zelto.exe",0'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

    ; SHCNE_ASSOCCHANGED: Explorer shows the new type's icon without a logon.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\zelto.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"

    ; The type's name only while it is still Zelto's; a key that holds
    ; nothing else (Explorer's own choices, say) goes with it.
    ReadRegStr $0 HKCU "Software\Classes\.zel" ""
    StrCmp $0 "${CLASS}" 0 +2
    DeleteRegValue HKCU "Software\Classes\.zel" ""
    DeleteRegKey /ifempty HKCU "Software\Classes\.zel"
    DeleteRegKey HKCU "Software\Classes\${CLASS}"

    ; The program writes this value while a rotation runs; a value that names
    ; another copy of Zelto (a portable one) is that copy's and stays.
    ReadRegStr $0 HKCU "${RUN_KEY}" "Zelto"
    StrCmp $0 '"$INSTDIR\zelto.exe" --autostart' 0 +2
    DeleteRegValue HKCU "${RUN_KEY}" "Zelto"

    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
