// Forced ahead of every module source compiled into the in-process fuzz target (never into the shipped module):
// the module-wide variables of those sources land in two sections of their own, so that the target can bring all
// of them back to their load-time values between inputs, as unmapping the code and mapping it again would.
// The names are plain identifiers: the linker then marks each section's bounds with __start_NAME / __stop_NAME.
// AddressSanitizer still puts its red zone after each variable there; the copy takes them along as bytes.
#pragma clang section bss = "pellistra_module_bss" data = "pellistra_module_data"
