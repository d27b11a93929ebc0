// The video views' tests run Mesa's software GL, which loads its drivers
// with thread-local storage of their own. Under ctest, LeakSanitizer's record
// of the main thread's dynamic thread-local blocks came out with a block it
// could not read, and its tracer crashed at exit after every test had passed.
// Not following those blocks here keeps the leak check for everything else:
// the heap, the stacks and the static thread-local storage are still its
// roots.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
