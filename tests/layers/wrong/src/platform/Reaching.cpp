// The platform layer reaching up into the job: what the layer check must refuse.
#include "job/Job.h"
