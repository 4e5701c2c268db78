// The main application as the Ripper's process tests need it: copied
// beside the Ripper under the name "sonabelle", it stamps the queue's
// heartbeat every second through the queue code and otherwise sleeps. With
// the argument "quiet" it only sleeps. It ends with the test that started
// it, and after two minutes in any case.
#include <sys/prctl.h>

#include <csignal>
#include <cstring>

#include "document/ripper_queue_file.h"
#include "platform/folders.h"
#include "platform/tasks.h"

int main(int argc, char** argv)
{
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const bool quiet = argc > 1 && std::strcmp(argv[1], "quiet") == 0;
  InitBaseFolders();
  for (int second = 0; second < 120; ++second) {
    if (!quiet) {
      RipperQueue queue;
      RipperQueueLock lock;
      if (ReadRipperQueue(queue, &lock)) WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::Stamp);
    }
    SleepMilliseconds(1000);
  }
  return 0;
}
