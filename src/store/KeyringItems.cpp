/*
 * Stores, finds and deletes secrets through libsecret functions that are looked up at run time.
 * Each operation gets the function table from api(), turns its Attributes into a GLib hash table
 * and makes one blocking call with the shared schema; clearWithService then goes on to delete item
 * by item. Errors arrive as a GError, which fail() turns into a KeyringFailure. Because fail()
 * throws, whatever is not held by a smart pointer has to be released before it is called.
 */
#include "store/KeyringItems.h"

#include "core/OnDemandLibrary.h"

// glib names a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

namespace keyring {
namespace {

// libsecret, and through it GLib's object system and D-Bus client, is opened
// the first time a key is touched, not at every start.
struct SecretApi {
    // decltype takes only the signature from the header, so naming a function here does not link
    // against the library. A new member also needs its own resolve line in api().
    decltype(&::secret_value_new) valueNew = nullptr;
    decltype(&::secret_value_unref) valueUnref = nullptr;
    decltype(&::secret_value_get) valueGet = nullptr;
    decltype(&::secret_password_storev_binary_sync) storeBinary = nullptr;
    decltype(&::secret_password_lookupv_binary_sync) lookupBinary = nullptr;
    decltype(&::secret_password_searchv_sync) search = nullptr;
    decltype(&::secret_password_clearv_sync) clear = nullptr;
    decltype(&::secret_retrievable_get_attributes) attributesOf = nullptr;
    // Stands in for the SECRET_TYPE_ITEM macro, which would call the library function directly and
    // so need linking.
    decltype(&::secret_item_get_type) itemType = nullptr;
    decltype(&::secret_item_delete_sync) deleteItem = nullptr;
    decltype(&::g_type_check_instance_is_a) isA = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;
    decltype(&::g_hash_table_new_full) tableNew = nullptr;
    decltype(&::g_hash_table_insert) tableInsert = nullptr;
    decltype(&::g_hash_table_contains) tableContains = nullptr;
    decltype(&::g_hash_table_unref) tableUnref = nullptr;
    decltype(&::g_str_hash) strHash = nullptr;
    decltype(&::g_str_equal) strEqual = nullptr;
    decltype(&::g_strdup) strdup = nullptr;
    decltype(&::g_free) free = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;
    decltype(&::g_list_free_full) listFreeFull = nullptr;
};

// Throws KeyringFailure (code -1) when the library or one of its functions
// is missing, as for a keyring that cannot be reached.
const SecretApi& api() {
    static OnDemandLibrary library("libsecret-1.so.0");
    // Runs once, even when several threads arrive together, and its outcome is kept: after a
    // failed load every later call throws again without another try. The chain stops at the first
    // name that does not resolve.
    static const std::pair<SecretApi, bool> loaded = [] {
        SecretApi a;
        const bool ok = library.resolve(a.valueNew, "secret_value_new") &&
                        library.resolve(a.valueUnref, "secret_value_unref") &&
                        library.resolve(a.valueGet, "secret_value_get") &&
                        library.resolve(a.storeBinary, "secret_password_storev_binary_sync") &&
                        library.resolve(a.lookupBinary, "secret_password_lookupv_binary_sync") &&
                        library.resolve(a.search, "secret_password_searchv_sync") &&
                        library.resolve(a.clear, "secret_password_clearv_sync") &&
                        library.resolve(a.attributesOf, "secret_retrievable_get_attributes") &&
                        library.resolve(a.itemType, "secret_item_get_type") &&
                        library.resolve(a.deleteItem, "secret_item_delete_sync") &&
                        library.resolve(a.isA, "g_type_check_instance_is_a") &&
                        library.resolve(a.objectUnref, "g_object_unref") &&
                        library.resolve(a.tableNew, "g_hash_table_new_full") &&
                        library.resolve(a.tableInsert, "g_hash_table_insert") &&
                        library.resolve(a.tableContains, "g_hash_table_contains") &&
                        library.resolve(a.tableUnref, "g_hash_table_unref") &&
                        library.resolve(a.strHash, "g_str_hash") && library.resolve(a.strEqual, "g_str_equal") &&
                        library.resolve(a.strdup, "g_strdup") && library.resolve(a.free, "g_free") &&
                        library.resolve(a.errorFree, "g_error_free") &&
                        library.resolve(a.listFreeFull, "g_list_free_full");
        return std::pair{a, ok};
    }();
    if (!loaded.second) {
        throw KeyringFailure(-1, library.error());
    }
    return loaded.first;
}

// SECRET_SCHEMA_NONE makes libsecret match on the schema's name as well as the attributes;
// SECRET_SCHEMA_DONT_MATCH_NAME would drop that limit. The entry with a null name ends the
// attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {schemaName,
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

struct HashTableFree {
    // A table can exist only after api() has succeeded once, so this call does not throw inside
    // the deleter.
    void operator()(GHashTable* t) const { api().tableUnref(t); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableFree>;

// An absent attribute is left out, not written as an empty text. With no service and the account
// "geminiAPIKey" the table has one entry, which as a search matches that account under any service
// or none, and as a store makes an item without a service.
HashTable table(const Attributes& a) {
    const SecretApi& g = api();
    // The table frees its keys and values with g_free, so even the literal key names have to be
    // duplicated before they go in.
    HashTable t(g.tableNew(g.strHash, g.strEqual, g.free, g.free));
    if (a.service) {
        g.tableInsert(t.get(), g.strdup("service"), g.strdup(a.service->toUtf8().constData()));
    }
    if (a.account) {
        g.tableInsert(t.get(), g.strdup("account"), g.strdup(a.account->toUtf8().constData()));
    }
    return t;
}

// Takes ownership of the error. Code and message are copied out first, since freeing the error
// frees its message too.
[[noreturn]] void fail(GError* error) {
    const std::int32_t code = error->code;
    std::string message = error->message ? error->message : "";
    api().errorFree(error);
    throw KeyringFailure(code, message);
}

} // namespace

void store(const Attributes& attributes, const QString& label, const QByteArray& secret) {
    // The value object copies the bytes into non-pageable memory and wipes
    // them when it goes.
    const SecretApi& s = api();
    const HashTable attrs = table(attributes);
    SecretValue* value = s.valueNew(secret.constData(), secret.size(), "text/plain");
    GError* error = nullptr;
    s.storeBinary(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), value, nullptr,
                  &error);
    // Our reference goes before the error check, because fail() throws and would skip it.
    s.valueUnref(value);
    if (error) {
        fail(error);
    }
}

std::optional<QByteArray> lookup(const Attributes& match) {
    const SecretApi& s = api();
    GError* error = nullptr;
    const HashTable attrs = table(match);
    SecretValue* value = s.lookupBinary(schema(), attrs.get(), nullptr, &error);
    if (error) {
        fail(error);
    }
    // No value and no error means that nothing matched.
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = s.valueGet(value, &length);
    // The bytes belong to the value object, so they are copied before it is released. A stored
    // empty secret comes back as an empty array, not as none.
    QByteArray result(bytes ? bytes : "", static_cast<qsizetype>(bytes ? length : 0));
    s.valueUnref(value);
    return result;
}

bool exists(const Attributes& match) {
    const SecretApi& s = api();
    GError* error = nullptr;
    const HashTable attrs = table(match);
    // Without SECRET_SEARCH_ALL the search stops at one match, which is enough here, and without
    // the unlock and load flags it neither unlocks an item nor fetches its secret.
    GList* items = s.search(schema(), attrs.get(), SECRET_SEARCH_NONE, nullptr, &error);
    if (error) {
        fail(error);
    }
    const bool found = items != nullptr;
    s.listFreeFull(items, s.objectUnref);
    return found;
}

void clear(const Attributes& match) {
    GError* error = nullptr;
    const HashTable attrs = table(match);
    // The returned flag, whether anything was removed, is ignored; only an error counts as
    // failure.
    api().clear(schema(), attrs.get(), nullptr, &error);
    if (error) {
        fail(error);
    }
}

void clearWithService(const Attributes& match) {
    const SecretApi& s = api();
    GError* error = nullptr;
    const HashTable attrs = table(match);
    // A search can ask for a given service but not for any service at all, so every match is
    // listed and filtered below. For one item with only an account and another with the same
    // account and a service, just the second is deleted.
    GList* items = s.search(schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        fail(error);
    }
    // Stops at the first failed deletion, as a GError that is already set must not be passed to
    // another call. Items deleted before that stay deleted.
    for (GList* l = items; l && !error; l = l->next) {
        // Every search result is a retrievable; only items can be deleted.
        GHashTable* found = s.attributesOf(static_cast<SecretRetrievable*>(l->data));
        const bool hasService = found && s.tableContains(found, "service");
        if (found) {
            // The attribute table is a reference of our own, released once the service test has
            // been made.
            s.tableUnref(found);
        }
        if (hasService && s.isA(static_cast<GTypeInstance*>(l->data), s.itemType())) {
            s.deleteItem(static_cast<SecretItem*>(l->data), nullptr, &error);
        }
    }
    // The list and its items are released before fail() can throw.
    s.listFreeFull(items, s.objectUnref);
    if (error) {
        fail(error);
    }
}

} // namespace keyring
