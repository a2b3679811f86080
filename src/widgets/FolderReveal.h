#pragma once

// Shows a folder, or a file inside its folder, of this machine in the
// desktop's file manager. Only a path
// that exists and is a directory once its links are resolved is ever handed
// on: a file handed to the desktop would be opened by its handler (a script,
// a .desktop entry), so anything else is left alone. The opener behind it is
// replaceable, so tests see what would be opened without opening anything.

#include <QString>

class QWidget;

#include <functional>

namespace FolderReveal {

// Receives the canonical path of an existing directory.
using Opener = std::function<void(const QString& directory)>;

// Replaces the opener; an empty one restores the desktop's. Answers the one before.
Opener setOpener(Opener opener);

// Answers whether the folder was handed to the opener.
bool revealFolder(const QString& path);

// Receives the canonical path of an existing regular file.
using ItemOpener = std::function<void(const QString& file)>;
ItemOpener setItemOpener(ItemOpener opener);

// Called with the file when no file manager answered, so the caller can say
// where the file is: the folder handed to the desktop instead may open nothing.
using Unanswered = std::function<void(const QString& file)>;

// Answers whether the file was handed to the item opener: only a regular
// file once its links are resolved; the file itself is never opened.
bool revealFile(const QString& path, Unanswered unanswered = {});

// The desktop's item opener: the freedesktop file manager's ShowItems call,
// or the file's folder where no file manager answers on the session bus
// (then `unanswered` is called too).
void showItemInFileManager(const QString& file, Unanswered unanswered = {});

// Tells the user where a file is, in a box whose path can be selected and
// copied: what is shown when no file manager answers.
void tellWhereFileIs(QWidget* parent, const QString& file);

// The desktop's opener: the freedesktop file manager's ShowFolders call, or
// the directory's URL where no file manager answers on the session bus.
void openInFileManager(const QString& directory);

} // namespace FolderReveal
