#include "cli/Cli.h"

#include "cli/CliArgs.h"
#include "cli/JsonRecords.h"
#include "cli/SimuladorCommand.h"
#include "core/errors/AppException.h"
#include "core/formatters/MoedaFormatter.h"
#include "core/validators/ObrigatorioValidator.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/Paths.h"
#include "services/cadastros/EmpresaCadastro.h"
#include "services/cadastros/RemocaoCadastro.h"
#include "services/cadastros/ServicoCadastro.h"
#include "services/cadastros/TomadorCadastro.h"
#include "services/log/LogService.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <SQLiteCpp/Exception.h>
#include <cstdio>

namespace {

const char* const kUso = R"(uso: fiscora-cli [--dados PASTA] <comando>

  banco info
  empresa criar --cnpj --razao-social --ibge --email [--im] [--simples] [--regime]
                [--ptottrib CENTESIMOS] [--telefone] [--ambiente 1|2] [--serie] [--ultima-nfse]
  empresa atualizar ID [as mesmas opções, todas opcionais]
  empresa listar | ativar ID | remover ID | ambiente 1|2
  tomador criar --documento --tipo 1|2 --nome --logradouro --numero [--complemento] --bairro
                --ibge --cep --uf [--email]
  tomador atualizar ID [as mesmas opções, todas opcionais]
  tomador listar | buscar TEXTO | remover ID
  servico criar --descricao --nbs --ctribnac [--valor CENTAVOS]
  servico atualizar ID [as mesmas opções, todas opcionais]
  servico listar | remover ID
  log recentes
  simulador [opções do sefin-sim]   inicia o simulador local da API nacional e da consulta de CNPJ
)";

void print(const QJsonValue& value)
{
    const QByteArray out = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
}

void fail(const QString& message)
{
    const QByteArray bytes = message.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

// A rejected field: the same message the screens would show under it.
void check(const std::optional<QString>& erro, const QString& campo)
{
    if (erro)
        throw ValidationException(*erro, campo);
}

QJsonObject remocao(qint64 id, const ResultadoRemocao& r)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("notas"), r.notas},
            {QStringLiteral("removido"), r.removido}};
}

template <class T> QJsonArray array(const QList<T>& list)
{
    QJsonArray a;
    for (const T& item : list)
        a.append(JsonRecords::of(item));
    return a;
}

class Commands
{
public:
    explicit Commands(AppDatabase& db)
        : m_db(db), m_empresas(db), m_tomadores(db), m_servicos(db), m_notas(db)
    {
    }

    void banco(const CliArgs& a)
    {
        if (a.positional(1, QStringLiteral("o subcomando")) != QStringLiteral("info"))
            throw UsoInvalido(QStringLiteral("Subcomando desconhecido."));
        m_db.open();
        QJsonArray tabelas;
        m_db.select(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                           "AND name NOT LIKE 'sqlite_%' ORDER BY rowid"),
            {}, [&](SQLite::Statement& st) { tabelas.append(QString::fromUtf8(st.getColumn(0).getText())); });
        QJsonArray indices;
        m_db.select(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                           "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            {}, [&](SQLite::Statement& st) { indices.append(QString::fromUtf8(st.getColumn(0).getText())); });
        print(QJsonObject{
            {QStringLiteral("arquivo"), QDir::toNativeSeparators(m_db.filePath())},
            {QStringLiteral("userVersion"),
             std::get<qint64>(m_db.selectValue(QStringLiteral("PRAGMA user_version")))},
            {QStringLiteral("tabelas"), tabelas},
            {QStringLiteral("indices"), indices},
            {QStringLiteral("foreignKeys"),
             std::get<qint64>(m_db.selectValue(QStringLiteral("PRAGMA foreign_keys"))) == 1},
        });
    }

    void empresa(const CliArgs& a)
    {
        const QString sub = a.positional(1, QStringLiteral("o subcomando"));
        const QStringList campos{
            QStringLiteral("cnpj"),     QStringLiteral("razao-social"), QStringLiteral("ibge"),
            QStringLiteral("email"),    QStringLiteral("im"),           QStringLiteral("simples"),
            QStringLiteral("regime"),   QStringLiteral("ptottrib"),     QStringLiteral("telefone"),
            QStringLiteral("ambiente"), QStringLiteral("serie"),        QStringLiteral("ultima-nfse")};
        if (sub == QStringLiteral("criar")) {
            a.allow(campos);
            print(JsonRecords::of(
                m_empresas.criar(EmpresaCadastro::converter(textosEmpresa(a), operacao(true)))));
        } else if (sub == QStringLiteral("atualizar")) {
            a.allow(campos);
            const qint64 id = a.positionalId(2);
            if (!m_empresas.obterPorId(id))
                throw NotFoundException(QStringLiteral("Empresa %1 não encontrada.").arg(id),
                                        QStringLiteral("NAO_ENCONTRADO"));
            print(JsonRecords::of(
                m_empresas.atualizar(id, EmpresaCadastro::converter(textosEmpresa(a), operacao(false)))));
        } else if (sub == QStringLiteral("listar")) {
            print(array(m_empresas.listarTodas()));
        } else if (sub == QStringLiteral("ativar")) {
            const qint64 id = a.positionalId(2);
            if (!m_empresas.obterPorId(id))
                throw NotFoundException(QStringLiteral("Empresa %1 não encontrada.").arg(id),
                                        QStringLiteral("NAO_ENCONTRADO"));
            m_empresas.definirAtiva(id);
            print(JsonRecords::of(*m_empresas.obterPorId(id)));
        } else if (sub == QStringLiteral("remover")) {
            const qint64 id = a.positionalId(2);
            if (!m_empresas.obterPorId(id))
                throw NotFoundException(QStringLiteral("Empresa %1 não encontrada.").arg(id),
                                        QStringLiteral("NAO_ENCONTRADO"));
            m_empresas.remover(id);
            print(QJsonObject{{QStringLiteral("removida"), id}});
        } else if (sub == QStringLiteral("ambiente")) {
            const QString valor = a.positional(2, QStringLiteral("o ambiente (1 ou 2)"));
            if (valor != QStringLiteral("1") && valor != QStringLiteral("2"))
                throw ValidationException(
                    QStringLiteral("Ambiente deve ser 1 (Produção) ou 2 (Homologação)."),
                    QStringLiteral("ambiente"));
            m_empresas.atualizarAmbiente(valor.toLongLong());
            LogService(m_db).registrarConfigAmbiente(QStringLiteral("Ambiente alterado para ") +
                                                     Ambiente::nome(valor.toLongLong()) + QLatin1Char('.'));
            print(JsonRecords::of(*m_empresas.obterAtiva()));
        } else {
            throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
        }
    }

    void tomador(const CliArgs& a)
    {
        const QString sub = a.positional(1, QStringLiteral("o subcomando"));
        const QStringList campos{
            QStringLiteral("documento"),  QStringLiteral("tipo"),   QStringLiteral("nome"),
            QStringLiteral("logradouro"), QStringLiteral("numero"), QStringLiteral("complemento"),
            QStringLiteral("bairro"),     QStringLiteral("ibge"),   QStringLiteral("cep"),
            QStringLiteral("uf"),         QStringLiteral("email")};
        if (sub == QStringLiteral("criar")) {
            a.allow(campos);
            const Empresa empresa = ativa();
            TomadoresCompanion c = TomadorCadastro::converter(textosTomador(a), operacao(true));
            c.empresaId = empresa.id;
            print(JsonRecords::of(*m_tomadores.obterPorId(m_tomadores.inserir(c))));
        } else if (sub == QStringLiteral("atualizar")) {
            a.allow(campos);
            const qint64 id = a.positionalId(2);
            m_tomadores.atualizar(id, TomadorCadastro::converter(textosTomador(a), operacao(false)));
            print(JsonRecords::of(*m_tomadores.obterPorId(id)));
        } else if (sub == QStringLiteral("listar")) {
            print(array(m_tomadores.listarAtivos(ativa().id)));
        } else if (sub == QStringLiteral("buscar")) {
            const QString texto = a.positionalCount() > 2 ? a.positional(2, {}) : QString();
            print(array(m_tomadores.buscar(texto, ativa().id)));
        } else if (sub == QStringLiteral("remover")) {
            const qint64 id = a.positionalId(2);
            print(remocao(id, RemocaoCadastro::removerTomador(m_notas, m_tomadores, id)));
        } else {
            throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
        }
    }

    void servico(const CliArgs& a)
    {
        const QString sub = a.positional(1, QStringLiteral("o subcomando"));
        const QStringList campos{QStringLiteral("descricao"), QStringLiteral("nbs"),
                                 QStringLiteral("ctribnac"), QStringLiteral("valor")};
        if (sub == QStringLiteral("criar")) {
            a.allow(campos);
            const Empresa empresa = ativa();
            ServicosCompanion c = ServicoCadastro::converter(textosServico(a), operacao(true));
            c.empresaId = empresa.id;
            print(JsonRecords::of(*m_servicos.obterPorId(m_servicos.inserir(c))));
        } else if (sub == QStringLiteral("atualizar")) {
            a.allow(campos);
            const qint64 id = a.positionalId(2);
            m_servicos.atualizar(id, ServicoCadastro::converter(textosServico(a), operacao(false)));
            print(JsonRecords::of(*m_servicos.obterPorId(id)));
        } else if (sub == QStringLiteral("listar")) {
            print(array(m_servicos.listarAtivos(ativa().id)));
        } else if (sub == QStringLiteral("remover")) {
            const qint64 id = a.positionalId(2);
            print(remocao(id, RemocaoCadastro::removerServico(m_notas, m_servicos, id)));
        } else {
            throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
        }
    }

    void log(const CliArgs& a)
    {
        if (a.positional(1, QStringLiteral("o subcomando")) != QStringLiteral("recentes"))
            throw UsoInvalido(QStringLiteral("Subcomando desconhecido."));
        LogService service(m_db);
        print(array(service.listarRecentes()));
    }

private:
    Empresa ativa()
    {
        auto empresa = m_empresas.obterAtiva();
        if (!empresa)
            throw BusinessException(QStringLiteral("Cadastre uma empresa antes de continuar."),
                                    QStringLiteral("SEM_EMPRESA"));
        return *empresa;
    }

    static OperacaoCadastro operacao(bool criando)
    {
        return criando ? OperacaoCadastro::criacao : OperacaoCadastro::atualizacao;
    }

    // The options as the company's texts; the records' rules judge them. What
    // is this front end's own: whole numbers where an option takes one, the
    // Simples option as its code 0 to 3, the tax rate in hundredths.
    static EmpresaCadastro::Textos textosEmpresa(const CliArgs& a)
    {
        EmpresaCadastro::Textos t;
        t.cnpj = a.option(QStringLiteral("cnpj"));
        t.razaoSocial = a.option(QStringLiteral("razao-social"));
        t.codigoMunicipioIbge = a.option(QStringLiteral("ibge"));
        t.email = a.option(QStringLiteral("email"));
        t.inscricaoMunicipal = a.option(QStringLiteral("im"));
        if (const auto simples = a.integer(QStringLiteral("simples"))) {
            if (*simples < 0 || *simples > 3)
                throw ValidationException(
                    QStringLiteral("Opção pelo Simples Nacional deve ser 0, 1, 2 ou 3."),
                    QStringLiteral("opcaoSimplesNacional"));
            t.opcaoSimplesNacional = QString::number(*simples);
        }
        t.regimeEspecialTributacao = inteiroOuVazio(a, QStringLiteral("regime"));
        if (const auto ptottrib = inteiroOuVazio(a, QStringLiteral("ptottrib")))
            t.pTotTribSnEscalada =
                ptottrib->isEmpty() ? QString() : MoedaFormatter::formatPercentual(ptottrib->toLongLong());
        t.telefone = a.option(QStringLiteral("telefone"));
        if (const auto ambiente = a.integer(QStringLiteral("ambiente")))
            t.ambienteAtivo = QString::number(*ambiente);
        t.serieDps = a.option(QStringLiteral("serie"));
        t.ultimaNfseEmitida = inteiroOuVazio(a, QStringLiteral("ultima-nfse"));
        return t;
    }

    // The options as the client's texts. This front end's own: the kind as a
    // whole number, the UF as two letters (stored in capitals), the e-mail
    // checked whenever one is given.
    static TomadorCadastro::Textos textosTomador(const CliArgs& a)
    {
        TomadorCadastro::Textos t;
        if (const auto tipo = a.integer(QStringLiteral("tipo")))
            t.tipoDocumento = QString::number(*tipo);
        t.documento = a.option(QStringLiteral("documento"));
        t.nomeRazaoSocial = a.option(QStringLiteral("nome"));
        t.logradouro = a.option(QStringLiteral("logradouro"));
        t.numero = a.option(QStringLiteral("numero"));
        t.complemento = a.option(QStringLiteral("complemento"));
        t.bairro = a.option(QStringLiteral("bairro"));
        t.codigoMunicipioIbge = a.option(QStringLiteral("ibge"));
        t.cep = a.option(QStringLiteral("cep"));
        if (const auto uf = a.option(QStringLiteral("uf"))) {
            const QString sigla = uf->trimmed().toUpper();
            if (sigla.size() != 2 || !sigla.at(0).isLetter() || !sigla.at(1).isLetter())
                throw ValidationException(QStringLiteral("UF deve ter 2 letras"), QStringLiteral("uf"));
            t.uf = sigla;
        }
        if (const auto email = a.option(QStringLiteral("email"))) {
            const bool vazio = email->trimmed().isEmpty();
            if (!vazio)
                check(ObrigatorioValidator::validateEmail(email), QStringLiteral("email"));
            t.email = vazio ? QString() : *email;
        }
        return t;
    }

    // The options as the service's texts; the default value is given in centavos.
    static ServicoCadastro::Textos textosServico(const CliArgs& a)
    {
        ServicoCadastro::Textos t;
        t.descricao = a.option(QStringLiteral("descricao"));
        t.codigoNbs = a.option(QStringLiteral("nbs"));
        t.codigoTributacaoNacionalIss = a.option(QStringLiteral("ctribnac"));
        if (const auto valor = a.integer(QStringLiteral("valor")))
            t.valorPadrao = MoedaFormatter::formatDecimal(*valor);
        return t;
    }

    // A whole-number option that may be given empty (no value).
    static std::optional<QString> inteiroOuVazio(const CliArgs& a, const QString& nome)
    {
        const auto texto = a.option(nome);
        if (!texto || texto->isEmpty())
            return texto;
        return QString::number(*a.integer(nome));
    }

    AppDatabase& m_db;
    EmpresaRepo m_empresas;
    TomadorRepo m_tomadores;
    ServicoRepo m_servicos;
    NotaRepo m_notas;
};

} // namespace

namespace Cli {

int run(const QStringList& arguments)
{
    QStringList rest = arguments;
    try {
        const int dados = static_cast<int>(rest.indexOf(QStringLiteral("--dados")));
        if (dados >= 0) {
            if (dados + 1 >= rest.size())
                throw UsoInvalido(QStringLiteral("A opção --dados precisa de uma pasta."));
            qputenv("FISCORA_DOCUMENTS_DIR", rest.at(dados + 1).toUtf8());
            rest.remove(dados, 2);
        }
        if (rest.isEmpty() || rest.first() == QStringLiteral("--help") ||
            rest.first() == QStringLiteral("ajuda")) {
            std::fputs(kUso, rest.isEmpty() ? stderr : stdout);
            return rest.isEmpty() ? 1 : 0;
        }
        // The local simulator needs no database: it only starts sefin-sim.
        if (rest.first() == QStringLiteral("simulador"))
            return SimuladorCommand::run(rest.mid(1));
        const CliArgs args(rest);
        AppDatabase db(Paths::arquivoBanco());
        Commands commands(db);
        const QString comando = args.positional(0, QStringLiteral("o comando"));
        if (comando == QStringLiteral("banco"))
            commands.banco(args);
        else if (comando == QStringLiteral("empresa"))
            commands.empresa(args);
        else if (comando == QStringLiteral("tomador"))
            commands.tomador(args);
        else if (comando == QStringLiteral("servico"))
            commands.servico(args);
        else if (comando == QStringLiteral("log"))
            commands.log(args);
        else
            throw UsoInvalido(QStringLiteral("Comando desconhecido: ") + comando);
        return 0;
    } catch (const AppException& e) {
        fail(e.mensagem());
        return 2;
    } catch (const CnpjDuplicadoException& e) {
        fail(e.toString());
        return 2;
    } catch (const UsoInvalido& e) {
        fail(QString::fromStdString(e.what()));
        std::fputs(kUso, stderr);
        return 1;
    } catch (const InvalidDataException& e) {
        fail(e.mensagem());
        return 1;
    } catch (const InvalidStateException& e) {
        fail(e.mensagem());
        return 1;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace Cli
