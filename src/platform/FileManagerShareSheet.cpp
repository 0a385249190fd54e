#include "platform/FileManagerShareSheet.h"

#include <QFileInfo>
#include <memory>
#include <stdexcept>

// GDBus (GLib's, already linked for the key store): a blocking call that
// needs no event loop, from any thread.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {
struct Liberar
{
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
    void operator()(GVariant* v) const { g_variant_unref(v); }
    void operator()(GError* e) const { g_error_free(e); }
};
} // namespace

FileManagerShareSheet::FileManagerShareSheet(AbrirPasta abrirPasta, QString servico)
    : m_abrirPasta(std::move(abrirPasta)), m_servico(std::move(servico))
{
}

void FileManagerShareSheet::share(const QStringList& caminhos, const QString&)
{
    if (caminhos.isEmpty())
        return;
    if (_mostrarSelecionados(caminhos))
        return;
    const QString pasta = QFileInfo(caminhos.first()).absolutePath();
    if (!m_abrirPasta || !m_abrirPasta(QUrl::fromLocalFile(pasta)))
        throw std::runtime_error("Não foi possível mostrar o arquivo no gerenciador de arquivos.");
}

bool FileManagerShareSheet::_mostrarSelecionados(const QStringList& caminhos) const
{
    GError* erro = nullptr;
    const std::unique_ptr<GDBusConnection, Liberar> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erro));
    const std::unique_ptr<GError, Liberar> erroBus(erro);
    if (!bus)
        return false;

    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const QString& caminho : caminhos) {
        const QByteArray uri =
            QUrl::fromLocalFile(QFileInfo(caminho).absoluteFilePath()).toString(QUrl::FullyEncoded).toUtf8();
        g_variant_builder_add(&uris, "s", uri.constData());
    }
    // The second argument is the startup notification id, which we do not
    // have. An absent file manager answers at once (no such name on the
    // bus); one that must start first is given a few seconds.
    erro = nullptr;
    const QByteArray servico = m_servico.toUtf8();
    const std::unique_ptr<GVariant, Liberar> resposta(g_dbus_connection_call_sync(
        bus.get(), servico.constData(), "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, tempoLimiteMs,
        nullptr, &erro));
    const std::unique_ptr<GError, Liberar> erroChamada(erro);
    return resposta != nullptr;
}
