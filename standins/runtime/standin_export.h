// Marks the runtime stand-in's C exports (the build hides everything else).
#pragma once

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
