#include "sensor/src/smc/smc2_eod.h"

#include "sensor/src/smc/smc1_sched_types.h"

void smc2eod_regAdd(smc2eod_t* rec)
{
    smc1sched_t* sch = rec->Sch;
    if (!sch)
        return;
    rec->next = sch->eodList;
    sch->eodList = rec;
}

void smc2eod_regDel(smc2eod_t* rec)
{
    smc1sched_t* sch = rec->Sch;
    if (!sch)
        return;
    rec->Sch = nullptr;
    for (smc2eod_t** pp = &sch->eodList; *pp; pp = &(*pp)->next) {
        if (*pp == rec) {
            *pp = rec->next;
            break;
        }
    }
    rec->next = nullptr;
}

void smc2eod_Run(smc1sched_t* sch, smc0dwell_t* dwell, uint8_t events)
{
    // A callback may unregister itself (or another record): take the next link first and stop
    // following a record once it has left the list.
    smc2eod_t* rec = sch->eodList;
    while (rec) {
        smc2eod_t* next = rec->next;
        if (rec->Mask & events)
            rec->Cb(rec, dwell);
        if (next && next->Sch != sch)
            break;
        rec = next;
    }
}

void smc2eod_DetachAll(smc1sched_t* sch)
{
    while (smc2eod_t* rec = sch->eodList) {
        sch->eodList = rec->next;
        rec->Sch = nullptr;
        rec->next = nullptr;
    }
}
