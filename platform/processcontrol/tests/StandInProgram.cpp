// A program that waits until it is ended: the previous client as the process tests see it.
#include <unistd.h>

int main()
{
    for (;;)
        ::pause();
}
