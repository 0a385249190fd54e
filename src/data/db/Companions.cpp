/*
 * Turns partly filled row objects into lists of column name and SQL value, and builds such objects
 * from a table's required columns. A caller starts from insert() or from an empty object, assigns
 * further fields, then calls columns(). That method hands its fields one by one to put(), which
 * drops the absent ones, so the list holds just what was set. The column names are literals here
 * and have to agree with the schema by hand, since no step in between checks them.
 */
#include "data/db/Companions.h"

namespace {
// T is deduced from the field, so a nullable column arrives with T = std::optional<...>. A new
// field type therefore needs a matching sql::of() overload, or this fails to compile.
template <class T>
void put(ColumnValues& cols, const char* name, const Value<T>& v)
{
    // Absent and NULL are different things. An absent field adds no pair, so its column is not
    // mentioned to the database; a present field holding an empty optional still adds a pair, and
    // that is how a column is cleared.
    if (v.present())
        cols.emplace_back(QString::fromLatin1(name), sql::of(v.value()));
}
} // namespace

// Pairs each name with its field by hand: a swapped pair still compiles, and a field without a
// put() line would be dropped silently. With only cnpj and ativa present the result is two pairs,
// cnpj first, whatever order they were assigned in.
ColumnValues EmpresasCompanion::columns() const
{
    ColumnValues cols;
    put(cols, "id", id);
    put(cols, "cnpj", cnpj);
    put(cols, "razao_social", razaoSocial);
    put(cols, "inscricao_municipal", inscricaoMunicipal);
    put(cols, "codigo_municipio_ibge", codigoMunicipioIbge);
    put(cols, "opcao_simples_nacional", opcaoSimplesNacional);
    put(cols, "regime_especial_tributacao", regimeEspecialTributacao);
    put(cols, "p_tot_trib_sn_escalada", pTotTribSnEscalada);
    put(cols, "email", email);
    put(cols, "telefone", telefone);
    put(cols, "ambiente_ativo", ambienteAtivo);
    put(cols, "serie_dps", serieDps);
    put(cols, "ultima_nfse_emitida", ultimaNfseEmitida);
    put(cols, "im_exigida_municipio", imExigidaMunicipio);
    put(cols, "ativa", ativa);
    put(cols, "created_at", createdAt);
    put(cols, "updated_at", updatedAt);
    return cols;
}

// An object with no present field gives an empty list, here as in the other columns() methods, so
// code that builds a statement from the list has to handle zero columns.
ColumnValues CertificadoMetaCompanion::columns() const
{
    ColumnValues cols;
    put(cols, "id", id);
    put(cols, "empresa_id", empresaId);
    put(cols, "subject_cn", subjectCn);
    put(cols, "valido_de", validoDe);
    put(cols, "valido_ate", validoAte);
    put(cols, "importado_em", importadoEm);
    put(cols, "storage_key", storageKey);
    return cols;
}

// Only complemento and email can carry NULL in this table. The other fields wrap plain types, so
// the nearest they come to "no value" is an empty string, zero or false.
ColumnValues TomadoresCompanion::columns() const
{
    ColumnValues cols;
    put(cols, "id", id);
    put(cols, "empresa_id", empresaId);
    put(cols, "documento", documento);
    put(cols, "tipo_documento", tipoDocumento);
    put(cols, "nome_razao_social", nomeRazaoSocial);
    put(cols, "logradouro", logradouro);
    put(cols, "numero", numero);
    put(cols, "complemento", complemento);
    put(cols, "bairro", bairro);
    put(cols, "codigo_municipio_ibge", codigoMunicipioIbge);
    put(cols, "cep", cep);
    put(cols, "uf", uf);
    put(cols, "email", email);
    put(cols, "ativo", ativo);
    put(cols, "created_at", createdAt);
    put(cols, "updated_at", updatedAt);
    return cols;
}

// updated_at gets no special treatment: it is listed only when the caller has set it. Changing
// just ativo gives one pair and leaves the timestamp out.
ColumnValues ServicosCompanion::columns() const
{
    ColumnValues cols;
    put(cols, "id", id);
    put(cols, "empresa_id", empresaId);
    put(cols, "descricao", descricao);
    put(cols, "codigo_nbs", codigoNbs);
    put(cols, "codigo_tributacao_nacional_iss", codigoTributacaoNacionalIss);
    put(cols, "valor_padrao_centavos", valorPadraoCentavos);
    put(cols, "ativo", ativo);
    put(cols, "created_at", createdAt);
    put(cols, "updated_at", updatedAt);
    return cols;
}

// status is listed like any other column, with no look at transicaoPermitida(), so that check
// belongs before the write. Keep iss_retido (a flag) and iss_retido_centavos (an amount) with
// their own fields: put() accepts both types, so the compiler would not notice a swap.
ColumnValues NotasCompanion::columns() const
{
    ColumnValues cols;
    put(cols, "id", id);
    put(cols, "empresa_id", empresaId);
    put(cols, "ambiente", ambiente);
    put(cols, "status", status);
    put(cols, "chave_acesso", chaveAcesso);
    put(cols, "id_dps", idDps);
    put(cols, "serie_dps", serieDps);
    put(cols, "numero_dps", numeroDps);
    put(cols, "competencia", competencia);
    put(cols, "tomador_id", tomadorId);
    put(cols, "servico_id", servicoId);
    put(cols, "descricao_servico", descricaoServico);
    put(cols, "codigo_nbs", codigoNbs);
    put(cols, "codigo_trib_iss", codigoTribIss);
    put(cols, "codigo_municipio_ibge_prestacao", codigoMunicipioIbgePrestacao);
    put(cols, "valor_centavos", valorCentavos);
    put(cols, "iss_retido", issRetido);
    put(cols, "base_iss_centavos", baseIssCentavos);
    put(cols, "aliquota_iss_escalada", aliquotaIssEscalada);
    put(cols, "iss_retido_centavos", issRetidoCentavos);
    put(cols, "valor_liquido_centavos", valorLiquidoCentavos);
    put(cols, "observacoes", observacoes);
    put(cols, "nota_original_id", notaOriginalId);
    put(cols, "xml_dps_path", xmlDpsPath);
    put(cols, "xml_nfse_path", xmlNfsePath);
    put(cols, "danfse_pdf_path", danfsePdfPath);
    put(cols, "motivo_rejeicao_codigo", motivoRejeicaoCodigo);
    put(cols, "motivo_rejeicao_msg", motivoRejeicaoMsg);
    put(cols, "emitida_em", emitidaEm);
    put(cols, "created_at", createdAt);
    put(cols, "updated_at", updatedAt);
    return cols;
}

// tipo_filtro does not decide which of competencia, data_inicio and data_fim are listed. Each
// depends on its own field alone, so the caller keeps the filter type and its values consistent.
ColumnValues ExportacoesCompanion::columns() const
{
    ColumnValues cols;
    put(cols, "id", id);
    put(cols, "empresa_id", empresaId);
    put(cols, "ambiente", ambiente);
    put(cols, "tipo_filtro", tipoFiltro);
    put(cols, "competencia", competencia);
    put(cols, "data_inicio", dataInicio);
    put(cols, "data_fim", dataFim);
    put(cols, "quantidade_notas", quantidadeNotas);
    put(cols, "arquivo_zip_path", arquivoZipPath);
    put(cols, "exportada_em", exportadaEm);
    return cols;
}

// The row consists of the two ids alone; there is no id column of its own to list.
ColumnValues ExportacaoNotasCompanion::columns() const
{
    ColumnValues cols;
    put(cols, "exportacao_id", exportacaoId);
    put(cols, "nota_id", notaId);
    return cols;
}

ColumnValues LogEntriesCompanion::columns() const
{
    ColumnValues cols;
    put(cols, "id", id);
    put(cols, "acao", acao);
    put(cols, "nota_id", notaId);
    put(cols, "detalhe", detalhe);
    put(cols, "ocorrida_em", ocorridaEm);
    return cols;
}
// The arguments are taken by value and moved into the fields, so a caller that passes temporaries
// pays for no string copy. All four are QString, so only their order tells them apart. Fields not
// named here stay as default-constructed.
EmpresasCompanion EmpresasCompanion::insert(QString cnpj, QString razaoSocial, QString codigoMunicipioIbge,
                                            QString email)
{
    EmpresasCompanion c;
    c.cnpj = std::move(cnpj);
    c.razaoSocial = std::move(razaoSocial);
    c.codigoMunicipioIbge = std::move(codigoMunicipioIbge);
    c.email = std::move(email);
    return c;
}

// validoDe comes before validoAte; both are QDateTime, so swapped dates would compile. importadoEm
// is not filled in and has to be assigned on the result if the caller wants to choose it.
CertificadoMetaCompanion CertificadoMetaCompanion::insert(qint64 empresaId, QString subjectCn, QDateTime validoDe,
                                                          QDateTime validoAte, QString storageKey)
{
    CertificadoMetaCompanion c;
    c.empresaId = empresaId;
    c.subjectCn = std::move(subjectCn);
    c.validoDe = std::move(validoDe);
    c.validoAte = std::move(validoAte);
    c.storageKey = std::move(storageKey);
    return c;
}

// Leaves out the nullable complemento and email, which the caller assigns on the returned object
// when there is something to store. Seven QString arguments follow tipoDocumento in a row, so
// check their order at each call.
TomadoresCompanion TomadoresCompanion::insert(qint64 empresaId, QString documento, qint64 tipoDocumento,
                                              QString nomeRazaoSocial, QString logradouro, QString numero,
                                              QString bairro, QString codigoMunicipioIbge, QString cep, QString uf)
{
    TomadoresCompanion c;
    c.empresaId = empresaId;
    c.documento = std::move(documento);
    c.tipoDocumento = tipoDocumento;
    c.nomeRazaoSocial = std::move(nomeRazaoSocial);
    c.logradouro = std::move(logradouro);
    c.numero = std::move(numero);
    c.bairro = std::move(bairro);
    c.codigoMunicipioIbge = std::move(codigoMunicipioIbge);
    c.cep = std::move(cep);
    c.uf = std::move(uf);
    return c;
}

// valorPadraoCentavos is not among the arguments although its field is not nullable. Assign it on
// the result when the service has a default price.
ServicosCompanion ServicosCompanion::insert(qint64 empresaId, QString descricao, QString codigoNbs,
                                            QString codigoTributacaoNacionalIss)
{
    ServicosCompanion c;
    c.empresaId = empresaId;
    c.descricao = std::move(descricao);
    c.codigoNbs = std::move(codigoNbs);
    c.codigoTributacaoNacionalIss = std::move(codigoTributacaoNacionalIss);
    return c;
}

// status, serieDps and numeroDps are not set here though their fields are not nullable, so a
// caller that needs particular values assigns them before columns() is called. The same goes for
// the optional tax amounts, which are not derived from valorCentavos.
NotasCompanion NotasCompanion::insert(qint64 empresaId, qint64 ambiente, QString competencia, qint64 tomadorId,
                                      QString descricaoServico, QString codigoNbs, QString codigoTribIss,
                                      qint64 valorCentavos)
{
    NotasCompanion c;
    c.empresaId = empresaId;
    c.ambiente = ambiente;
    c.competencia = std::move(competencia);
    c.tomadorId = tomadorId;
    c.descricaoServico = std::move(descricaoServico);
    c.codigoNbs = std::move(codigoNbs);
    c.codigoTribIss = std::move(codigoTribIss);
    c.valorCentavos = valorCentavos;
    return c;
}

// Takes the filter type but not the filter's values: competencia, or dataInicio and dataFim, are
// assigned afterwards on the returned object.
ExportacoesCompanion ExportacoesCompanion::insert(qint64 empresaId, qint64 ambiente, qint64 tipoFiltro,
                                                  qint64 quantidadeNotas, QString arquivoZipPath)
{
    ExportacoesCompanion c;
    c.empresaId = empresaId;
    c.ambiente = ambiente;
    c.tipoFiltro = tipoFiltro;
    c.quantidadeNotas = quantidadeNotas;
    c.arquivoZipPath = std::move(arquivoZipPath);
    return c;
}

// Both ids are qint64, so nothing but the order (export first, then note) keeps them apart.
ExportacaoNotasCompanion ExportacaoNotasCompanion::insert(qint64 exportacaoId, qint64 notaId)
{
    ExportacaoNotasCompanion c;
    c.exportacaoId = exportacaoId;
    c.notaId = notaId;
    return c;
}

// notaId stays unset, which suits entries that concern no note; for the others, assign it on the
// result.
LogEntriesCompanion LogEntriesCompanion::insert(qint64 acao, QString detalhe)
{
    LogEntriesCompanion c;
    c.acao = acao;
    c.detalhe = std::move(detalhe);
    return c;
}
