// RTM_DONT_TOUCH_LOCK, the spin mutex of parallel inserts into RTM_DONT_TOUCH_MGR
// (RTM_DONT_TOUCH_MGR::get_lock). It lives apart from the manager's header so that oneTBB's
// headers reach only the passes that take the lock, not every file that reads the store.
#pragma once

#include <oneapi/tbb/spin_mutex.h>

class RTM_DONT_TOUCH_LOCK : public tbb::spin_mutex
{
};
