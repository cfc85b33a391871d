// Keeps the support library non-empty before any shared helper exists.
namespace wendelbrook::testsupport {
void placeholder() { }
} // namespace wendelbrook::testsupport
