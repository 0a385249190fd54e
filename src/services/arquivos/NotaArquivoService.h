#pragma once

#include "core/logging/AppLogger.h"
#include "core/utils/Clock.h"
#include "platform/FileChooser.h"
#include "services/danfse/DanfsePdfBuilder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The files each issued note keeps on disk, under
// <documents>/notas/<note id>/: the signed DPS ("dps.xml"), the NFS-e returned
// by the API ("nfse.xml") and the DANFSe ("danfse.pdf"). Owns their location
// and names, writes them whole (temp file + rename), finds them again, draws a
// missing DANFSe from the stored NFS-e and offers copies through the save
// panel. Blocking file calls, but for exportar: run them off the UI thread.
class NotaArquivoService
{
public:
    // `fileChooser` defaults to the platform's chooser, looked up at each
    // copy; `diretorioDocumentos` to the program's documents directory.
    explicit NotaArquivoService(DanfsePdfBuilder danfse, const AppLogger& logger = GetAppLogger::instance(),
                                QString diretorioDocumentos = {},
                                std::shared_ptr<const Clock> clock = Clock::system(),
                                std::shared_ptr<FileChooser> fileChooser = {});

    static QString nomeDps() { return QStringLiteral("dps.xml"); }
    static QString nomeNfse() { return QStringLiteral("nfse.xml"); }
    static QString nomeDanfse() { return QStringLiteral("danfse.pdf"); }
    // The cancellation event the API registered for the note's NFS-e.
    static QString nomeCancelamento() { return QStringLiteral("cancelamento.xml"); }

    // <documents>/notas and the note's folder in it (neither is created here).
    QString diretorioBase() const;
    QString diretorioNota(qint64 notaId) const;

    // Write the file (creating the folders on first use), replacing any
    // earlier one, and return its absolute path. Raise FileSystemException.
    QString salvarXmlDps(qint64 notaId, const QString& xml);
    QString salvarXmlNfse(qint64 notaId, const QString& xml);
    QString salvarDanfsePdf(qint64 notaId, const QByteArray& pdf);
    QString salvarXmlCancelamento(qint64 notaId, const QString& xml);

    // Draws the DANFSe from `xmlNfse`, or from the note's stored "nfse.xml"
    // when none is given, writes it and returns its path. Any failure is
    // logged and gives nothing; never raises.
    std::optional<QString> baixarEPersistirDanfse(const QString& chaveAcesso, qint64 notaId,
                                                  const std::optional<QString>& xmlNfse = std::nullopt);

    // The stored path when it names an existing file, else the file of that
    // name in the note's folder when it exists, else nothing.
    std::optional<QString> arquivoDaNota(qint64 notaId, const QString& nomeArquivo,
                                         const std::optional<QString>& caminhoSalvo) const;
    // The path when it is non-empty and names an existing file.
    std::optional<QString> arquivo(const std::optional<QString>& caminho) const;

    // Base name (or "NFSe") + "_" + the date as yyyy_MM_dd (today when none)
    // + "." + extension.
    QString nomeArquivoNota(const std::optional<QString>& nomeBase, const std::optional<QDateTime>& data,
                            const QString& extensao) const;

    using Exportado = std::function<void(std::optional<QString> copia)>;
    using Falhou = std::function<void(std::exception_ptr)>;

    // UI thread. Asks through the save panel where to put a copy of `arquivo`,
    // then copies it there on the blocking pool, replacing any file of that
    // name. Later, on `contexto`'s thread and only while it lives: `concluido`
    // with the copy's path, or nothing when the user cancelled; or `falhou`
    // with FileChooserException or FileSystemException.
    void exportar(const QString& arquivo, const std::optional<QString>& nomeBase,
                  const std::optional<QDateTime>& data, QObject* contexto, Exportado concluido,
                  Falhou falhou);
    // The copy itself (blocking): `arquivo` to `destino`, whole or not at all.
    // Raises FileSystemException.
    static void copiarPara(const QString& arquivo, const QString& destino);

    // Deletes the note's folder with everything in it; a failure is logged.
    void excluirArquivosNota(qint64 notaId);

private:
    QString salvar(qint64 notaId, const QString& nome, const QByteArray& bytes);
    std::optional<QString> lerXmlNfse(qint64 notaId);

    DanfsePdfBuilder m_danfse;
    const AppLogger& m_logger;
    QString m_documentos;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<FileChooser> m_fileChooser;
};
