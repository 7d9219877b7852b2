#pragma once

// Version of the App library as built.
const char* kalventoAppVersion();
