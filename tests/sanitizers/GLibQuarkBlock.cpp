// Linked into the test programs that load GStreamer; only the sanitizers' runtime reads it.
//
// While it loads, GLib makes the first block of its quark table (2048 entries, 16 KiB), and
// when the table grows it drops that block on purpose, so that lookups need no lock.
// GStreamer's types take the table past that size. GLib ships without symbols: the two
// frames that make the block have no names, and the loader's call of the library's
// constructor is the only frame a suppression can name. Given here rather than in
// lsan.supp, it hides nothing in the other test programs, where load-time code of our own
// that leaked would still be reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_dl_init\n";
}
