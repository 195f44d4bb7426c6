#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "platform/desktop/detector.h"

namespace zelto {

struct ToolResult {
    bool ok = false;  // started, finished in time and exited with 0
    QString output;   // standard output
    QString error;    // why it failed, for the reason
};

// The environment as a process started from it gets it.
[[nodiscard]] QProcessEnvironment processEnvironment(const Environment& env);
// `program` as the environment's PATH finds it; empty when it is on none of its folders.
[[nodiscard]] QString findOnPath(const Environment& env, const QString& program);
// How the tools that draw a background (swaymsg, swaybg) name the two
// routes' scaling: stretched, proportions not kept; or filling, kept.
[[nodiscard]] QString stretchOrFill(WallpaperStyle style);

// Runs a program found on the environment's PATH with an argument list (never
// a shell). A tool that has not finished within `timeoutMs` is killed and
// counts as failed, so a hung desktop service cannot freeze Zelto for long.
[[nodiscard]] ToolResult runTool(const Environment& env, const QString& program, const QStringList& args,
                                 int timeoutMs = 5000);

}  // namespace zelto
