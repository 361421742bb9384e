// The program's entry point: the toolkit creates MyApp and runs its loop.
#include "main.h"

wxIMPLEMENT_APP(MyApp);
