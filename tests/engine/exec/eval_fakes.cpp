// The evaluation layer's recording fakes of a session and a database, which
// the execution fixture runs the real table managers and cursors under.
#include "tests/engine/eval/eval_services_fakes.cpp"
