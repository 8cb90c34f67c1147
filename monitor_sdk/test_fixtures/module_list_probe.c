// A DLL with a program-database record in its debug directory, for the module list tests
// to load and unload.
__declspec(dllexport) int module_list_probe(void) { return 42; }
