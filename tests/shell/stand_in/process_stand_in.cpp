// A program that only waits: the Ripper launch tests copy it under the
// Ripper's name (and under another name) to have processes to count.
#include <unistd.h>

int main()
{
  sleep(60);
  return 0;
}
