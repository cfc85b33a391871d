// Gives the fake portal a home in the support library, where its meta-object is built.
#include "support/FakeSettingsPortal.h"
