#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"

#include "serverLib/Orvex/libsrc/Orvex.h"

time_t SnmpdOrvexSource::GetInitTime()
{
    return orvex_->getInitTime();
}
