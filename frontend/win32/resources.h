#pragma once

// Resource ids, shared by resources.rc and the code (macros, as windres reads them).
#define ZELTO_ICON 1
#define ZELTO_FOLDER_ICON 2
#define ZELTO_BACKGROUND 3
