#pragma once

// The commands the application's menus send to their target.
enum class MenuAction { About, CheckForUpdates, OpenApp, Quit, Settings, SignOut };
