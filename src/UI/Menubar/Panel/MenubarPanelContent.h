#pragma once

#include <functional>

class MenubarViewModel;

// What the dropdown panel is built from: its view model, the pomo length its start
// buttons offer (seconds), and the actions of its settings and update buttons.
struct MenubarPanelContent {
    MenubarViewModel *viewModel = nullptr;
    double pomoDuration = 1500;
    std::function<void()> onSettingsTapped;
    std::function<void()> onUpdateTapped;
};
