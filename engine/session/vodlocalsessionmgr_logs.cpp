// The configuration's log as the LogEvents system table.

#include "engine/catalog/vodconfig_root.h"
#include "engine/session/vodconfigfills.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodsystablerows.h"

// Walks the configuration's log from its first event and posts one row per event, with a single
// TVODLogEvent as the buffer for all the reads. When there is no asker, or the asker is not an
// administrator, it returns before touching the log, so the table comes out empty instead of
// raising an error. The read section opened on the log spans the whole walk and is closed on both
// the normal and the throwing path.
void FillLogEvents(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                   const TVODUser* asker) {
    // The log tells of every user: nobody else sees any of it.
    if (!asker || !session.Config()->IsAdministrator(*asker))
        return;
    TVODLogManager& log = *session.LogManager();
    log.BeginRead();
    try {
        TVODLogEvent event;
        for (bool more = log.ReadFirstEvent(event); more; more = log.ReadNextEvent(event)) {
            rows.Begin();
            rows["Category"].SetAsString(event.GetKindName());
            rows["Function"].SetAsString(event.GetOperationName());
            // Other categories leave ErrorCode unassigned. A row conflict that LogEvent turned
            // into a warning therefore shows no code here, although its record carries one.
            if (event.Category == vodlogcat::Error)
                rows["ErrorCode"].SetAsInteger(event.ErrorCode);
            rows.SetText("Description", event.Description);
            rows["LogTimeStamp"].SetAsTimestamp(event.LogTimeStamp);
            rows["Version"].SetAsDecimal(event.Version);
            rows["Build"].SetAsInteger(event.Build);
            rows.SetText("ProductType", event.ProductType);
            rows.SetText("User", event.User);
            rows.SetText("Process", event.Process);
            rows["ThreadID"].SetAsInteger(event.ThreadID);
            rows["SessionID"].SetAsInteger(event.SessionID);
            rows.SetText("SessionName", event.SessionName);
            rows.SetText("SessionDescription", event.SessionDescription);
            rows.SetText("IPAddress", event.IPAddress);
            rows["Encrypted"].SetAsBoolean(event.Encrypted);
            rows.Post();
        }
    } catch (...) {
        log.EndRead();
        throw;
    }
    log.EndRead();
}
