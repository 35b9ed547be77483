// A storage source that includes a foundation header: allowed.
#include "engine/foundation/vodvalue.h"
#include <vector>
