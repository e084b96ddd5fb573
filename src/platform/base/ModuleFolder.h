// Where the module lives: the file of the loaded module library and its folder.
//
// The module's folder holds its deployment settings, settings files, activity
// log, static files and cache. It is the folder of the library as it was
// loaded (a symbolic link in a module folder counts as that folder), found once
// and then read-only. Tests point it elsewhere before anything reads it.
#pragma once

#include <filesystem>
#include <string>

namespace orva::base {

// Full path of the module file (for example /srv/app/app.so). Should the
// loader not name the library, the working folder and the file name given to
// setModuleFileName().
std::filesystem::path modulePath();

// Folder of modulePath().
std::filesystem::path moduleFolder();

// Makes modulePath() answer `path` from now on (tests and tools).
void setModulePath(const std::filesystem::path& path);

// The module library's file name, as the application names it (the
// deployment naming passes it on); used only when the loader cannot name the
// library.
void setModuleFileName(const std::string& name);

}  // namespace orva::base
