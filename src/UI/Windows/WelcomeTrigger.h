#pragma once

// Why the welcome window is asked for: at the end of start-up (which honours the
// hidden-on-launch setting) or because the user reopened the application while signed
// out (always shows).
enum class WelcomeTrigger { Launch, Reopen };
