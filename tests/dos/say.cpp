// SAY TEXT: writes TEXT (the tail after its first blank) to standard output, with no
// line end after it.
#include "helpers.h"

int main(int, char**)
{
    write_handle(1, raw_tail().substr(1));
    return 0;
}
