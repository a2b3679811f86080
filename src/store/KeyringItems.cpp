#include "store/KeyringItems.h"

// glib names a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

namespace keyring {
namespace {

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
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableFree>;

HashTable table(const Attributes& a) {
    HashTable t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    if (a.service) {
        g_hash_table_insert(t.get(), g_strdup("service"), g_strdup(a.service->toUtf8().constData()));
    }
    if (a.account) {
        g_hash_table_insert(t.get(), g_strdup("account"), g_strdup(a.account->toUtf8().constData()));
    }
    return t;
}

[[noreturn]] void fail(GError* error) {
    const std::int32_t code = error->code;
    std::string message = error->message ? error->message : "";
    g_error_free(error);
    throw KeyringFailure(code, message);
}

} // namespace

void store(const Attributes& attributes, const QString& label, const QByteArray& secret) {
    // The value object copies the bytes into non-pageable memory and wipes
    // them when it goes.
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    GError* error = nullptr;
    const HashTable attrs = table(attributes);
    secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                       label.toUtf8().constData(), value, nullptr, &error);
    secret_value_unref(value);
    if (error) {
        fail(error);
    }
}

std::optional<QByteArray> lookup(const Attributes& match) {
    GError* error = nullptr;
    const HashTable attrs = table(match);
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), attrs.get(), nullptr, &error);
    if (error) {
        fail(error);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray result(bytes ? bytes : "", static_cast<qsizetype>(bytes ? length : 0));
    secret_value_unref(value);
    return result;
}

bool exists(const Attributes& match) {
    GError* error = nullptr;
    const HashTable attrs = table(match);
    GList* items = secret_password_searchv_sync(schema(), attrs.get(), SECRET_SEARCH_NONE, nullptr, &error);
    if (error) {
        fail(error);
    }
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return found;
}

void clear(const Attributes& match) {
    GError* error = nullptr;
    const HashTable attrs = table(match);
    secret_password_clearv_sync(schema(), attrs.get(), nullptr, &error);
    if (error) {
        fail(error);
    }
}

void clearWithService(const Attributes& match) {
    GError* error = nullptr;
    const HashTable attrs = table(match);
    GList* items = secret_password_searchv_sync(schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        fail(error);
    }
    for (GList* l = items; l && !error; l = l->next) {
        GHashTable* found = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
        const bool hasService = found && g_hash_table_contains(found, "service");
        if (found) {
            g_hash_table_unref(found);
        }
        if (hasService && SECRET_IS_ITEM(l->data)) {
            secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &error);
        }
    }
    g_list_free_full(items, g_object_unref);
    if (error) {
        fail(error);
    }
}

} // namespace keyring
