/*
 * Runs the credential-store tests' direct libsecret calls, blocking until each returns. Two
 * schemas with identical attributes and different names stand for our items and another
 * application's. Each helper builds an attribute table, passes it with one of the schemas to
 * libsecret, then releases the table.
 */
#include "KeyringTestSupport.h"

#include "store/KeyringItems.h"

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace keyringtest {
namespace {

SecretSchema makeSchema(const char* name) {
    SecretSchema s{};
    s.name = name;
    // With no flags, libsecret matches the schema name as well as the attributes; that alone keeps
    // the two schemas' items apart.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
}

const SecretSchema* ours() {
    static const SecretSchema s = makeSchema(keyring::schemaName);
    return &s;
}

const SecretSchema* foreign() {
    static const SecretSchema s = makeSchema("org.example.OtherApp.Password");
    return &s;
}

// An absent value leaves its key out, which widens the match; an empty string still has to match.
// The table frees keys and values with g_free, so even the literals are duplicated. The caller
// unrefs it.
GHashTable* attributes(const std::optional<QString>& service, const std::optional<QString>& account) {
    GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    if (service) {
        g_hash_table_insert(t, g_strdup("service"), g_strdup(service->toUtf8().constData()));
    }
    if (account) {
        g_hash_table_insert(t, g_strdup("account"), g_strdup(account->toUtf8().constData()));
    }
    return t;
}

} // namespace

int countItems(const std::optional<QString>& service, const std::optional<QString>& account) {
    GHashTable* attrs = attributes(service, account);
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL at most one match would come back.
    GList* items = secret_password_searchv_sync(ours(), attrs, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attrs);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) {
        g_error_free(error);
    }
    // A null list has length 0, so a failed search records a test failure and returns 0.
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

void storeForeignItem(const QString& service, const QString& account, const QString& secret) {
    GHashTable* attrs = attributes(service, account);
    GError* error = nullptr;
    secret_password_storev_sync(foreign(), attrs, SECRET_COLLECTION_DEFAULT, "other app",
                                secret.toUtf8().constData(), nullptr, &error);
    g_hash_table_unref(attrs);
    ASSERT_EQ(error, nullptr) << error->message;
}

std::optional<QString> lookupForeignItem(const QString& service, const QString& account) {
    GHashTable* attrs = attributes(service, account);
    GError* error = nullptr;
    gchar* value = secret_password_lookupv_sync(foreign(), attrs, nullptr, &error);
    g_hash_table_unref(attrs);
    // A failed lookup and a missing item both end as nullopt.
    if (error) {
        g_error_free(error);
    }
    if (!value) {
        return std::nullopt;
    }
    QString text = QString::fromUtf8(value);
    secret_password_free(value);
    return text;
}

void clearForeignItems() {
    // With neither attribute given, every item of the schema matches.
    GHashTable* attrs = attributes(std::nullopt, std::nullopt);
    secret_password_clearv_sync(foreign(), attrs, nullptr, nullptr);
    g_hash_table_unref(attrs);
}

void clearOurItems() {
    GHashTable* attrs = attributes(std::nullopt, std::nullopt);
    secret_password_clearv_sync(ours(), attrs, nullptr, nullptr);
    g_hash_table_unref(attrs);
}

} // namespace keyringtest
