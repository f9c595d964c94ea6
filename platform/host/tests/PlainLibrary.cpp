// A shared library that is no Qt plug-in at all, beside the plug-ins in the test folder.
extern "C" int plain_library_answer()
{
    return 42;
}
