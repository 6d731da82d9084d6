// What the sanitizers of test_delivery_sftp need besides the test command's options (which
// come first when both set the same one). libssh2 1.10 leaks the two numbers of each ECDSA
// signature it makes (tests/leaks.supp names it): the allocation is made inside libcrypto,
// through which the fast unwinder does not reach libssh2, so the suppression could not
// match. Outside the sanitizer builds these functions are never called.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
