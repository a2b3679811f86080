#pragma once

// A deletion's bookkeeping beside the store, in one place for every path
// that deletes sessions (the window's and a peer's deletion, an agent's
// removal, "Delete Everything", the Sessions list's cached sessions, the
// start's finishing): the tombstones of the synced sessions it deletes
// (TombstoneList), the record of deletions begun (SessionDeletionRecord.h),
// and taking both back when it fails. Tombstones and record change together,
// in one write of the preferences file: written apart, a kill between the two
// writes left sessions tombstoned with no record of their deletion, which no
// start finished while peers deleted their copies.
//
// The lists are changed off the window's thread (ten thousand ids take it too
// long), and changed again should another write change either meanwhile;
// the *Now forms change them on the calling thread, for a deletion of a few
// sessions that cannot suspend. One object per deletion, on the main thread,
// living as long as the deletion; it touches preferences that went away
// meanwhile no more. Which ids a deletion running now holds is the caller's
// (RunningDeletionGuard).

#include "store/SessionDeletionRecord.h"

#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class Preferences;

class DeletionBookkeeping {
public:
    DeletionBookkeeping(Preferences& preferences, DeletionFile file);
    DeletionBookkeeping(const DeletionBookkeeping&) = delete;
    DeletionBookkeeping& operator=(const DeletionBookkeeping&) = delete;

    // Lists `ids` as going: the synced sessions' tombstones and the record of
    // deletions begun name them, both set at once (flush() waits for the
    // file). False when the preferences went away meanwhile.
    QCoro::Task<bool> begin(QStringList ids);
    void beginNow(const QStringList& ids);
    // Waits for the file to hold every change made so far: what this
    // deletion listed, and a list written meanwhile that may not be there
    // yet. False when it could not be written or the preferences are gone.
    QCoro::Task<bool> flush();
    bool flushNow();

    // Ended: `ids` leave the record; `tombstoned`, sessions that went without
    // ever being stored, join the tombstones. The file follows with the next
    // write. True when tombstones were added (the caller flushes them).
    QCoro::Task<bool> end(QStringList ids, QStringList tombstoned = {});
    void endNow(const QStringList& ids);
    // The start's finishing ended: `ids` leave the record, but for `spared`
    // (still stored: the next start tries again) and for those a deletion
    // running now holds (it ends them, or takes them back).
    QCoro::Task<void> endFinishing(QStringList ids, QStringList spared);

    // Failed: the ids this deletion added to the record go, but for `begun`
    // (sessions it stopped in, which the next start ends); so do the
    // tombstones it added, but for those of `begun`, of `gone` (sessions it
    // deleted) and of sessions `stillHeld` says the store no longer holds
    // (they went by their tombstones meanwhile; every one is held when it is
    // empty). flush() takes it to the file. False when nothing of this
    // deletion was left to take back (or the preferences are gone).
    QCoro::Task<bool> takeBack(QStringList begun = {}, QStringList gone = {},
                               std::function<bool(const QUuid&)> stillHeld = {});
    void takeBackNow();

    // Whether the preferences are still there.
    bool alive() const { return !m_preferences.isNull(); }

private:
    struct Lists;
    struct Taken;
    using Change = std::function<Lists(Lists)>;

    Lists stored() const;
    void write(const Lists& changed, bool keepRecord);
    // Runs `change` (planned again, here, for each try) over the stored
    // lists on the pool, then writes what it made unless the lists or the
    // deletions running changed meanwhile, else tries again. Whether it wrote.
    QCoro::Task<bool> change(std::function<Change()> plan, bool keepRecord = false);
    void changeNow(const Change& change, bool keepRecord = false);
    Change listing(const QStringList& ids, std::shared_ptr<Taken> taken) const;
    // Empty when nothing is left to take back.
    Change takingBack(const QStringList& begun, const QStringList& gone,
                      const std::function<bool(const QUuid&)>& stillHeld);
    Change ending(const QStringList& ids, const QStringList& spared) const;
    void noteListed(const Taken& taken);

    QPointer<Preferences> m_preferences;
    DeletionFile m_file;
    QStringList m_tombstones; // added by this deletion
    QStringList m_recorded;   // added to the record by this deletion
};
