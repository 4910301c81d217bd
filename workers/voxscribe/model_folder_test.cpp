#include "workers/voxscribe/model_folder.h"
