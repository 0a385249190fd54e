#include "cli/Cli.h"

#include "cli/CliArgs.h"
#include "cli/JsonRecords.h"
#include "cli/SimuladorCommand.h"
#include "core/errors/AppException.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "core/validators/CTribNacValidator.h"
#include "core/validators/CnpjValidator.h"
#include "core/validators/CpfValidator.h"
#include "core/validators/NbsValidator.h"
#include "core/validators/ObrigatorioValidator.h"
#include "core/validators/SerieDpsValidator.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/Paths.h"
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

QString digits(const QString& s)
{
    QString d;
    for (QChar c : s)
        if (c.isDigit())
            d += c;
    return d;
}

template <class T>
QJsonArray array(const QList<T>& list)
{
    QJsonArray a;
    for (const T& item : list)
        a.append(JsonRecords::of(item));
    return a;
}

class Commands
{
public:
    explicit Commands(AppDatabase& db) : m_db(db), m_empresas(db), m_tomadores(db), m_servicos(db), m_notas(db) {}

    void banco(const CliArgs& a)
    {
        if (a.positional(1, QStringLiteral("o subcomando")) != QStringLiteral("info"))
            throw UsoInvalido(QStringLiteral("Subcomando desconhecido."));
        m_db.open();
        QJsonArray tabelas;
        m_db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                   "AND name NOT LIKE 'sqlite_%' ORDER BY rowid"),
                    {}, [&](SQLite::Statement& st) { tabelas.append(QString::fromUtf8(st.getColumn(0).getText())); });
        QJsonArray indices;
        m_db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                   "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
                    {}, [&](SQLite::Statement& st) { indices.append(QString::fromUtf8(st.getColumn(0).getText())); });
        print(QJsonObject{
            {QStringLiteral("arquivo"), QDir::toNativeSeparators(m_db.filePath())},
            {QStringLiteral("userVersion"), std::get<qint64>(m_db.selectValue(QStringLiteral("PRAGMA user_version")))},
            {QStringLiteral("tabelas"), tabelas},
            {QStringLiteral("indices"), indices},
            {QStringLiteral("foreignKeys"),
             std::get<qint64>(m_db.selectValue(QStringLiteral("PRAGMA foreign_keys"))) == 1},
        });
    }

    void empresa(const CliArgs& a)
    {
        const QString sub = a.positional(1, QStringLiteral("o subcomando"));
        const QStringList campos{QStringLiteral("cnpj"),     QStringLiteral("razao-social"), QStringLiteral("ibge"),
                                 QStringLiteral("email"),    QStringLiteral("im"),           QStringLiteral("simples"),
                                 QStringLiteral("regime"),   QStringLiteral("ptottrib"),     QStringLiteral("telefone"),
                                 QStringLiteral("ambiente"), QStringLiteral("serie"),        QStringLiteral("ultima-nfse")};
        if (sub == QStringLiteral("criar")) {
            a.allow(campos);
            EmpresasCompanion c = empresaCompanion(a, true);
            print(JsonRecords::of(m_empresas.criar(c)));
        } else if (sub == QStringLiteral("atualizar")) {
            a.allow(campos);
            const qint64 id = a.positionalId(2);
            if (!m_empresas.obterPorId(id))
                throw NotFoundException(QStringLiteral("Empresa %1 não encontrada.").arg(id),
                                        QStringLiteral("NAO_ENCONTRADO"));
            print(JsonRecords::of(m_empresas.atualizar(id, empresaCompanion(a, false))));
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
                throw ValidationException(QStringLiteral("Ambiente deve ser 1 (Produção) ou 2 (Homologação)."),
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
        const QStringList campos{QStringLiteral("documento"), QStringLiteral("tipo"),  QStringLiteral("nome"),
                                 QStringLiteral("logradouro"), QStringLiteral("numero"), QStringLiteral("complemento"),
                                 QStringLiteral("bairro"),    QStringLiteral("ibge"),   QStringLiteral("cep"),
                                 QStringLiteral("uf"),        QStringLiteral("email")};
        if (sub == QStringLiteral("criar")) {
            a.allow(campos);
            const Empresa empresa = ativa();
            TomadoresCompanion c = tomadorCompanion(a, true);
            c.empresaId = empresa.id;
            print(JsonRecords::of(*m_tomadores.obterPorId(m_tomadores.inserir(c))));
        } else if (sub == QStringLiteral("atualizar")) {
            a.allow(campos);
            const qint64 id = a.positionalId(2);
            TomadoresCompanion c = tomadorCompanion(a, false);
            m_tomadores.atualizar(id, c);
            print(JsonRecords::of(*m_tomadores.obterPorId(id)));
        } else if (sub == QStringLiteral("listar")) {
            print(array(m_tomadores.listarAtivos(ativa().id)));
        } else if (sub == QStringLiteral("buscar")) {
            const QString texto = a.positionalCount() > 2 ? a.positional(2, {}) : QString();
            print(array(m_tomadores.buscar(texto, ativa().id)));
        } else if (sub == QStringLiteral("remover")) {
            const qint64 id = a.positionalId(2);
            const qint64 notas = m_notas.contarPorTomador(id);
            const int removidos = notas > 0 ? 0 : m_tomadores.remover(id);
            print(QJsonObject{{QStringLiteral("id"), id},
                              {QStringLiteral("notas"), notas},
                              {QStringLiteral("removido"), removidos > 0}});
        } else {
            throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
        }
    }

    void servico(const CliArgs& a)
    {
        const QString sub = a.positional(1, QStringLiteral("o subcomando"));
        const QStringList campos{QStringLiteral("descricao"), QStringLiteral("nbs"), QStringLiteral("ctribnac"),
                                 QStringLiteral("valor")};
        if (sub == QStringLiteral("criar")) {
            a.allow(campos);
            const Empresa empresa = ativa();
            ServicosCompanion c = servicoCompanion(a, true);
            c.empresaId = empresa.id;
            print(JsonRecords::of(*m_servicos.obterPorId(m_servicos.inserir(c))));
        } else if (sub == QStringLiteral("atualizar")) {
            a.allow(campos);
            const qint64 id = a.positionalId(2);
            m_servicos.atualizar(id, servicoCompanion(a, false));
            print(JsonRecords::of(*m_servicos.obterPorId(id)));
        } else if (sub == QStringLiteral("listar")) {
            print(array(m_servicos.listarAtivos(ativa().id)));
        } else if (sub == QStringLiteral("remover")) {
            const qint64 id = a.positionalId(2);
            const qint64 notas = m_notas.contarPorServico(id);
            const int removidos = notas > 0 ? 0 : m_servicos.remover(id);
            print(QJsonObject{{QStringLiteral("id"), id},
                              {QStringLiteral("notas"), notas},
                              {QStringLiteral("removido"), removidos > 0}});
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

    EmpresasCompanion empresaCompanion(const CliArgs& a, bool criando)
    {
        EmpresasCompanion c;
        if (criando || a.has(QStringLiteral("cnpj"))) {
            const auto cnpj = a.option(QStringLiteral("cnpj"));
            check(CnpjValidator::validate(cnpj), QStringLiteral("cnpj"));
            c.cnpj = CnpjValidator::sanitize(*cnpj);
        }
        if (criando || a.has(QStringLiteral("razao-social"))) {
            const auto razao = a.option(QStringLiteral("razao-social"));
            check(ObrigatorioValidator::validate(razao, QStringLiteral("Razão social")), QStringLiteral("razaoSocial"));
            c.razaoSocial = *razao;
        }
        if (criando || a.has(QStringLiteral("ibge"))) {
            const auto ibge = a.option(QStringLiteral("ibge"));
            check(ObrigatorioValidator::validateCodigoIbge(ibge), QStringLiteral("codigoMunicipioIbge"));
            c.codigoMunicipioIbge = digits(*ibge);
        }
        if (criando || a.has(QStringLiteral("email"))) {
            const auto email = a.option(QStringLiteral("email"));
            check(ObrigatorioValidator::validateEmail(email), QStringLiteral("email"));
            c.email = *email;
        }
        if (auto im = a.option(QStringLiteral("im")))
            c.inscricaoMunicipal = im->isEmpty() ? std::nullopt : std::optional<QString>(*im);
        if (auto simples = a.integer(QStringLiteral("simples"))) {
            if (*simples < 0 || *simples > 3)
                throw ValidationException(QStringLiteral("Opção pelo Simples Nacional deve ser 0, 1, 2 ou 3."),
                                          QStringLiteral("opcaoSimplesNacional"));
            c.opcaoSimplesNacional = *simples;
        }
        if (a.has(QStringLiteral("regime")))
            c.regimeEspecialTributacao = a.option(QStringLiteral("regime"))->isEmpty()
                                             ? std::nullopt
                                             : std::optional<qint64>(*a.integer(QStringLiteral("regime")));
        if (a.has(QStringLiteral("ptottrib"))) {
            if (a.option(QStringLiteral("ptottrib"))->isEmpty()) {
                c.pTotTribSnEscalada = std::optional<qint64>();
            } else {
                const qint64 p = *a.integer(QStringLiteral("ptottrib"));
                if (p < 1 || p > 9999)
                    throw ValidationException(QStringLiteral("Informe um percentual entre 0,01 e 99,99."),
                                              QStringLiteral("pTotTribSnEscalada"));
                c.pTotTribSnEscalada = std::optional<qint64>(p);
            }
        }
        if (auto tel = a.option(QStringLiteral("telefone")))
            c.telefone = tel->isEmpty() ? std::nullopt : std::optional<QString>(*tel);
        if (auto amb = a.integer(QStringLiteral("ambiente"))) {
            if (*amb != Ambiente::Producao && *amb != Ambiente::Homologacao)
                throw ValidationException(QStringLiteral("Ambiente deve ser 1 (Produção) ou 2 (Homologação)."),
                                          QStringLiteral("ambienteAtivo"));
            c.ambienteAtivo = *amb;
        }
        if (auto serie = a.option(QStringLiteral("serie"))) {
            check(SerieDpsValidator::validate(serie), QStringLiteral("serieDps"));
            c.serieDps = serie->trimmed();
        }
        if (a.has(QStringLiteral("ultima-nfse")))
            c.ultimaNfseEmitida = a.option(QStringLiteral("ultima-nfse"))->isEmpty()
                                      ? std::nullopt
                                      : std::optional<qint64>(*a.integer(QStringLiteral("ultima-nfse")));
        return c;
    }

    TomadoresCompanion tomadorCompanion(const CliArgs& a, bool criando)
    {
        TomadoresCompanion c;
        auto texto = [&](const char* opcao, const char* rotulo, const char* campo, Value<QString>& destino) {
            const QString nome = QString::fromLatin1(opcao);
            if (!criando && !a.has(nome))
                return;
            const auto v = a.option(nome);
            check(ObrigatorioValidator::validate(v, QString::fromUtf8(rotulo)), QString::fromLatin1(campo));
            destino = v->trimmed();
        };
        if (criando || a.has(QStringLiteral("tipo")) || a.has(QStringLiteral("documento"))) {
            const auto tipo = a.integer(QStringLiteral("tipo"));
            const auto documento = a.option(QStringLiteral("documento"));
            if (!tipo || (*tipo != TipoDocumento::Cpf && *tipo != TipoDocumento::Cnpj))
                throw ValidationException(QStringLiteral("Tipo de documento deve ser 1 (CPF) ou 2 (CNPJ)."),
                                          QStringLiteral("tipoDocumento"));
            check(*tipo == TipoDocumento::Cpf ? CpfValidator::validate(documento) : CnpjValidator::validate(documento),
                  QStringLiteral("documento"));
            c.tipoDocumento = *tipo;
            c.documento = digits(*documento);
        }
        texto("nome", "Nome/Razão social", "nomeRazaoSocial", c.nomeRazaoSocial);
        texto("logradouro", "Logradouro", "logradouro", c.logradouro);
        texto("numero", "Número", "numero", c.numero);
        texto("bairro", "Bairro", "bairro", c.bairro);
        if (criando || a.has(QStringLiteral("ibge"))) {
            const auto ibge = a.option(QStringLiteral("ibge"));
            check(ObrigatorioValidator::validateCodigoIbge(ibge), QStringLiteral("codigoMunicipioIbge"));
            c.codigoMunicipioIbge = digits(*ibge);
        }
        if (criando || a.has(QStringLiteral("cep"))) {
            const QString cep = a.option(QStringLiteral("cep")).value_or(QString());
            check(ObrigatorioValidator::validateCep(cep), QStringLiteral("cep"));
            c.cep = digits(cep);
        }
        if (criando || a.has(QStringLiteral("uf"))) {
            const QString uf = a.option(QStringLiteral("uf")).value_or(QString()).trimmed().toUpper();
            if (uf.size() != 2 || !uf.at(0).isLetter() || !uf.at(1).isLetter())
                throw ValidationException(QStringLiteral("UF deve ter 2 letras"), QStringLiteral("uf"));
            c.uf = uf;
        }
        if (auto comp = a.option(QStringLiteral("complemento")))
            c.complemento = comp->trimmed().isEmpty() ? std::nullopt : std::optional<QString>(comp->trimmed());
        if (auto email = a.option(QStringLiteral("email"))) {
            if (email->trimmed().isEmpty()) {
                c.email = std::optional<QString>();
            } else {
                check(ObrigatorioValidator::validateEmail(email), QStringLiteral("email"));
                c.email = std::optional<QString>(email->trimmed());
            }
        }
        return c;
    }

    ServicosCompanion servicoCompanion(const CliArgs& a, bool criando)
    {
        ServicosCompanion c;
        if (criando || a.has(QStringLiteral("descricao"))) {
            const auto d = a.option(QStringLiteral("descricao"));
            check(ObrigatorioValidator::validate(d, QStringLiteral("Descrição")), QStringLiteral("descricao"));
            c.descricao = d->trimmed();
        }
        if (criando || a.has(QStringLiteral("nbs"))) {
            const auto nbs = a.option(QStringLiteral("nbs"));
            check(NbsValidator::validate(nbs), QStringLiteral("codigoNbs"));
            c.codigoNbs = nbs->trimmed();
        }
        if (criando || a.has(QStringLiteral("ctribnac"))) {
            const auto ct = a.option(QStringLiteral("ctribnac"));
            check(CTribNacValidator::validate(ct), QStringLiteral("codigoTributacaoNacionalIss"));
            c.codigoTributacaoNacionalIss = ct->trimmed();
        }
        if (auto valor = a.integer(QStringLiteral("valor"))) {
            if (*valor < 0)
                throw ValidationException(QStringLiteral("O valor não pode ser negativo."),
                                          QStringLiteral("valorPadraoCentavos"));
            c.valorPadraoCentavos = *valor;
        }
        return c;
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
        if (rest.isEmpty() || rest.first() == QStringLiteral("--help") || rest.first() == QStringLiteral("ajuda")) {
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
