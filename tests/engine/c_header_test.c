/* Compiled as C: the public header must stay plain C. */
#include <tavrel/engine.h>

int main(void) {
    int32_t progress = -1, total = -1;
    FilterResult r = exFilter(NULL, 0, "A", 5.0, &progress, &total);
    /* a null path is an empty path: the open fails and no counter is written */
    if (r != FilterOpenFailed || progress != -1 || total != -1) return 1;

    TavrelFailure failure = {0};
    TavrelFilterOptions options = {0};
    options.size = sizeof options;
    options.column = "A";
    options.minSize = 5.0;
    options.failure = &failure;
    r = exFilterEx(&options);
    return (r == FilterOpenFailed && failure.reason == TavrelReasonUnreadable) ? 0 : 1;
}
