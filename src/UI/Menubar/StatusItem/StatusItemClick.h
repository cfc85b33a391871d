#pragma once

// Which button the user clicked the tray item with.
enum class StatusItemClick { Primary, Secondary };
