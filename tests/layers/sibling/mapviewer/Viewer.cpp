// A sibling program reaching into the main window: what the layer check must refuse.
#include "app/Window.h"
