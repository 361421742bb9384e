// The report as CSV: one row per local day, then the range's, in the same
// fields as the JSON (the exposure's only for the range); with
// --exclude-marked each is followed by its residual row.
#include "csvfile.h"
#include "reportfields.h"
#include "reportwriter.h"

namespace {

std::string Row(const char *scope, const std::string &date, const Fields &fields)
{
    std::string out = std::string(scope) + "," + CsvField(date);
    for (const Field &f : fields)
        out += "," + CsvField(f.value);
    return out + "\n";
}

Fields WithExposure(const Summary &s, const ExposureFigures *e)
{
    Fields f = SummaryFields(s), x = ExposureFieldsOf(e ? *e : ExposureFigures());
    for (Field &field : x)
        if (!e)
            field.value.clear();
    f.insert(f.end(), x.begin(), x.end());
    return f;
}

class CsvWriter : public ReportWriter {
public:
    std::string head(const RangeReport &) override
    {
        std::string out = "scope,date";
        for (const Field &f : WithExposure(Summary(), nullptr))
            out += "," + f.name;
        return out + "\n";
    }
    std::string day(const RangeReport &, const DayReport &d, bool) override
    {
        std::string out = Row("day", d.date, WithExposure(d.full, nullptr));
        if (d.hasResidual)
            out += Row("day_residual", d.date, WithExposure(d.residual, nullptr));
        return out;
    }
    std::string tail(const RangeReport &r) override
    {
        const std::string dates = r.from + "/" + r.to;
        std::string out = Row("range", dates, WithExposure(r.full, &r.exposure));
        if (r.hasResidual)
            out += Row("range_residual", dates, WithExposure(r.residual, &r.residualExposure));
        return out;
    }
};

} // namespace

std::unique_ptr<ReportWriter> MakeCsvWriter()
{
    return std::unique_ptr<ReportWriter>(new CsvWriter);
}
