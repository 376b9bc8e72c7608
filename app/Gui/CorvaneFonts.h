#pragma once

// Registers the two Montserrat faces compiled into the resources and maps the
// family names the tile painter asks for ("Montserrat-Regular", "Montserrat-Bold",
// which name no real family) to "Montserrat". Needs a QGuiApplication; the work is
// done once per process, later calls answer the first call's result. Returns false
// when a face could not be registered (the window then falls back to a system font).
bool registerCorvaneFonts();
