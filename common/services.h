// services.h - the shared services of both programs in one include.
//
// May touch: nothing (includes only).
// Reports: nothing.
#pragma once

#include "common/host.h"
#include "common/linefile.h"
#include "common/listed_sites.h"
#include "common/logs.h"
#include "common/options.h"
#include "common/processed_list.h"
#include "common/run_journal.h"
#include "common/run_lock.h"
#include "common/screen.h"
#include "common/site_inputs.h"
#include "common/static_file.h"
#include "common/summary_table.h"
#include "common/workfile.h"
