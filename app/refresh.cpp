// The pace of the periodic register refresh, as the event loop's idle wait
// needs it.  Apart from the shell's handler so that a stand-in shell in the
// tests can link it alone.
#include <climits>

#include "app/myapp.h"
#include "board/defines.h"

// Until the next register refresh an idle pass only counts; during an edit
// there is none to come.
int TMyApp::quietPasses() {
    if (EditFlag != 0) return INT_MAX;
    return co < kRefreshPasses ? kRefreshPasses - co : 1;
}
