// The built-in functions on tables of cases, edge cases included, over the fixture's workbook.

#include "evaluation_fixture.h"

namespace sheetserver::formula {
namespace {

using E = ErrorCode;

class Functions : public EvaluationFixture {};

TEST_F(Functions, maths) {
    const EvaluationCase cases[] = {
        {u"=SUM(A1:A5,\"2\",TRUE)", 18.0}, // direct texts and booleans count, those in cells do not
        {u"=SUM(B1:B3)", 0.0},
        {u"=SUM(A1:B5)", E::DivideByZero},
        {u"=PRODUCT(A1:A4)", 24.0},
        {u"=ROUND(2.675,2)", 2.68},
        {u"=ROUND(-2.5,0)", -3.0},
        {u"=ROUND(1234.5,-2)", 1200.0},
        {u"=ROUNDUP(1.21,1)", 1.3},
        {u"=ROUNDDOWN(-1.29,1)", -1.2},
        {u"=TRUNC(-4.7)", -4.0},
        {u"=INT(-4.2)", -5.0},
        {u"=MOD(-3,2)", 1.0},
        {u"=MOD(3,-2)", -1.0},
        {u"=MOD(1,0)", E::DivideByZero},
        {u"=ABS(-2)", 2.0},
        {u"=POWER(2,10)", 1024.0},
        {u"=POWER(-8,1/3)", E::Number},
        {u"=SQRT(16)", 4.0},
        {u"=CEILING(2.1,0.5)", 2.5},
        {u"=FLOOR(-2.5,-2)", -2.0},
        {u"=CEILING(2,-1)", E::Number},
        {u"=SUMPRODUCT(A1:A3,E1:E3)", 1400.0},
        {u"=SUMPRODUCT(A1:A3,E1:E2)", E::Value},
        {u"=SUMSQ(1,2,3)", 14.0},
        {u"=FACT(5)", 120.0},
        {u"=COMBIN(5,2)", 10.0},
        {u"=LOG(100)", 2.0},
        {u"=LN(0)", E::Number},
        {u"=EVEN(1.5)", 2.0},
        {u"=ODD(-2)", -3.0},
    };
    EXPECT_EVALUATES(cases);
}

TEST_F(Functions, statistics) {
    const EvaluationCase cases[] = {
        {u"=COUNT(A1:C5)", 6.0},
        {u"=COUNT(1,\"2\",\"x\",TRUE)", 3.0},
        {u"=COUNTA(A1:B5)", 9.0},
        {u"=COUNTBLANK(A1:B5)", 1.0},
        {u"=AVERAGE(A1:A5)", 3.0},
        {u"=AVERAGE(B1:B3)", E::DivideByZero},
        {u"=AVERAGEA(A1:C3)", (1 + 2 + 3 + 0 + 0 + 1 + 0 + 2.5 + 0) / 9.0},
        {u"=MIN(A1:A5,-1)", -1.0},
        {u"=MAX(B1:B3)", 0.0},
        {u"=MEDIAN(A1:A4)", 2.5},
        {u"=STDEV(A1:A5)", 1.5811388300841898},
        {u"=STDEVP(A1:A5)", 1.4142135623730951},
        {u"=VAR(A1:A5)", 2.5},
        {u"=VAR(A1)", E::DivideByZero},
        {u"=RANK(4,A1:A5)", 2.0},
        {u"=RANK(4,A1:A5,1)", 4.0},
        {u"=RANK(9,A1:A5)", E::NotAvailable},
        {u"=LARGE(A1:A5,2)", 4.0},
        {u"=SMALL(A1:A5,6)", E::Number},
        {u"=PERCENTILE(A1:A5,0.3)", 2.2},
        {u"=QUARTILE(A1:A5,1)", 2.0},
        {u"=SUBTOTAL(9,A1:A5)", 15.0},
        {u"=SUBTOTAL(1,A1:A5)", 3.0},
    };
    EXPECT_EVALUATES(cases);
}

TEST_F(Functions, criteria) {
    const EvaluationCase cases[] = {
        {u"=COUNTIF(A1:A5,\">2\")", 3.0},
        {u"=COUNTIF(A1:A5,3)", 1.0},
        {u"=COUNTIF(D1:D3,\"b*\")", 1.0},
        {u"=COUNTIF(D1:D3,\"?pple\")", 1.0},
        {u"=COUNTIF(D1:D3,\"<>apple\")", 2.0},
        {u"=COUNTIF(B1:B5,\"\")", 1.0},
        {u"=COUNTIF(B1:B5,\"<>\")", 4.0},
        {u"=COUNTIF(C1:C3,10)", 1.0}, // a text that reads as the number matches it
        {u"=SUMIF(A1:A5,\">=4\")", 9.0},
        {u"=SUMIF(D1:D3,\"banana\",E1:E3)", 200.0},
        {u"=SUMIF(D1:D3,\"*an*\",E1)", 200.0}, // the sum area takes the criteria area's shape
        {u"=SUMIFS(E1:E3,A1:A3,\">1\",D1:D3,\"<c\")", 200.0},
        {u"=COUNTIFS(A1:A5,\">1\",A1:A5,\"<5\")", 3.0},
        {u"=AVERAGEIF(A1:A5,\">3\")", 4.5},
        {u"=AVERAGEIF(A1:A5,\">9\")", E::DivideByZero},
        {u"=AVERAGEIFS(E1:E3,A1:A3,\"<3\")", 150.0},
    };
    EXPECT_EVALUATES(cases);
}

TEST_F(Functions, logic) {
    const EvaluationCase cases[] = {
        {u"=IF(A1>0,\"pos\",\"neg\")", u"pos"},
        {u"=IF(A1<0,1)", false},
        {u"=IF(A1>0,1/0,2)", E::DivideByZero},
        {u"=IF(A1<0,1/0,2)", 2.0}, // only the branch taken is evaluated
        {u"=AND(A1:A5)", true},
        {u"=AND(TRUE,0)", false},
        {u"=OR(B1:B2)", E::Value}, // texts only: nothing to judge
        {u"=AND(\"1\",1)", true},  // a text that is no boolean is passed over
        {u"=OR(0,A1)", true},
        {u"=NOT(A1)", false},
        {u"=ISBLANK(B4)", true},
        {u"=ISBLANK(B1)", false},
        {u"=ISNUMBER(C1)", false},
        {u"=ISTEXT(C1)", true},
        {u"=ISNA(NA())", true},
        {u"=ISERR(NA())", false},
        {u"=ISLOGICAL(B3)", true},
        {u"=ISREF(A1)", true},
        {u"=CHOOSE(2,\"a\",\"b\",\"c\")", u"b"},
        {u"=CHOOSE(4,\"a\",\"b\",\"c\")", E::Value},
        {u"=IFERROR(B5,0)", 0.0},
    };
    EXPECT_EVALUATES(cases);
}

TEST_F(Functions, lookup) {
    const EvaluationCase cases[] = {
        {u"=VLOOKUP(2,Data!A1:B3,2,FALSE)", u"two"},
        {u"=VLOOKUP(2.5,Data!A1:B3,2)", u"two"},
        {u"=VLOOKUP(0,Data!A1:B3,2)", E::NotAvailable},
        {u"=VLOOKUP(2,Data!A1:B3,3,FALSE)", E::Reference},
        {u"=VLOOKUP(\"BAN*\",D1:E3,2,FALSE)", 200.0},
        {u"=HLOOKUP(\"banana\",D2:E2,2,FALSE)", E::Reference},
        {u"=HLOOKUP(2,A2:E3,2,FALSE)", 3.0},
        {u"=MATCH(3,A1:A5,0)", 3.0},
        {u"=MATCH(3.5,A1:A5)", 3.0},
        {u"=MATCH(\"cherry\",D1:D3,0)", 3.0},
        {u"=MATCH(9,A1:A5,0)", E::NotAvailable},
        {u"=LOOKUP(4,A1:A5,E1:E5)", 0.0},
        {u"=LOOKUP(2,A1:A5,E1:E5)", 200.0},
        {u"=INDEX(A1:E5,2,5)", 200.0},
        {u"=SUM(INDEX(A1:E5,0,1))", 15.0},
        {u"=SUM(OFFSET(A1,1,0,2,1))", 5.0},
        {u"=OFFSET(A1,-1,0)", E::Reference},
        {u"=INDIRECT(\"Data!B3\")", u"three"},
        {u"=SUM(INDIRECT(\"A1:A\"&3))", 6.0},
        {u"=ROW()", 10.0},
        {u"=COLUMN(C7)", 3.0},
        {u"=ROWS(A1:A5)", 5.0},
        {u"=COLUMNS({1,2,3})", 3.0},
        {u"=ADDRESS(2,3)", u"$C$2"},
        {u"=ADDRESS(2,3,4,TRUE,\"My sheet\")", u"'My sheet'!C2"},
    };
    EXPECT_EVALUATES(cases);
}

TEST_F(Functions, text) {
    const EvaluationCase cases[] = {
        {u"=CONCATENATE(\"a\",1,TRUE)", u"a1TRUE"},
        {u"=LEFT(\"Привет\",2)", u"Пр"},
        {u"=LEFT(\"abc\")", u"a"},
        {u"=RIGHT(\"abc\",5)", u"abc"},
        {u"=MID(\"abcdef\",2,3)", u"bcd"},
        {u"=MID(\"abc\",0,1)", E::Value},
        {u"=LEN(A1*100)", 3.0},
        {u"=FIND(\"b\",\"abcb\",3)", 4.0},
        {u"=FIND(\"B\",\"abc\")", E::Value},
        {u"=SEARCH(\"B\",\"abc\")", 2.0},
        {u"=SEARCH(\"c?e\",\"abcde\")", 3.0},
        {u"=SUBSTITUTE(\"a-b-c\",\"-\",\"+\")", u"a+b+c"},
        {u"=SUBSTITUTE(\"a-b-c\",\"-\",\"+\",2)", u"a-b+c"},
        {u"=REPLACE(\"abcdef\",2,3,\"X\")", u"aXef"},
        {u"=TRIM(\"  a   b  \")", u"a b"},
        // T reads an area's first cell, wherever the formula stands.
        {u"=T(D1:D3)", u"Apple"},
        {u"=T(A1:B1)", u""},
        {u"=T(B5)", E::DivideByZero},
        {u"=UPPER(\"straße ё\")", u"STRAßE Ё"},
        {u"=LOWER(\"ПРИВЕТ\")", u"привет"},
        {u"=PROPER(\"hello wORLD-x\")", u"Hello World-X"},
        {u"=TEXT(1234.567,\"#,##0.00\")", u"1,234.57"},
        {u"=TEXT(0.25,\"0%\")", u"25%"},
        {u"=TEXT(45000,\"yyyy-mm-dd\")", u"2023-03-15"},
        {u"=VALUE(\"1,234.5\")", 1234.5},
        {u"=VALUE(\"abc\")", E::Value},
        {u"=REPT(\"ab\",3)", u"ababab"},
        {u"=REPT(\"x\",40000)", E::Value},
        {u"=EXACT(\"a\",\"A\")", false},
        {u"=CHAR(65)&CODE(\"a\")", u"A97"},
    };
    EXPECT_EVALUATES(cases);
}

TEST_F(Functions, dates_in_the_1900_system) {
    const EvaluationCase cases[] = {
        {u"=DATE(2024,3,1)", 45352.0},
        {u"=DATE(1900,2,29)", 60.0},
        {u"=DATE(1900,3,1)", 61.0},
        {u"=DATE(2023,14,1)", 45323.0}, // months carry into the year
        {u"=DATE(2024,1,0)", 45291.0},
        {u"=DATE(99,1,1)", 36161.0},
        {u"=DATE(-1,1,1)", E::Number},
        {u"=YEAR(45352)&\"-\"&MONTH(45352)&\"-\"&DAY(45352)", u"2024-3-1"},
        {u"=DAY(60)", 29.0},
        {u"=TIME(12,30,0)", 0.5208333333333334},
        {u"=HOUR(0.75)+MINUTE(0.7604166666666666)", 18.0 + 15.0},
        {u"=SECOND(TIME(1,2,3))", 3.0},
        {u"=WEEKDAY(45352)", 6.0}, // a Friday
        {u"=WEEKDAY(45352,2)", 5.0},
        {u"=DATEDIF(DATE(2020,1,15),DATE(2024,3,10),\"Y\")", 4.0},
        {u"=DATEDIF(DATE(2020,1,15),DATE(2024,3,10),\"M\")", 49.0},
        {u"=DATEDIF(DATE(2020,1,15),DATE(2024,3,10),\"MD\")", 24.0},
        {u"=DATEDIF(DATE(2024,1,2),DATE(2024,1,1),\"D\")", E::Number},
        {u"=EDATE(DATE(2024,1,31),1)", 45351.0}, // 29 February
        {u"=EOMONTH(DATE(2024,1,15),1)", 45351.0},
        {u"=NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,8))", 6.0},
        {u"=NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,8),DATE(2024,3,4))", 5.0},
        {u"=DATEVALUE(\"2024-03-01\")", 45352.0},
        {u"=TODAY()", 45000.0},
        {u"=NOW()", 45000.75},
    };
    EXPECT_EVALUATES(cases);
}

TEST_F(Functions, dates_in_the_1904_system) {
    book.set_date_system(model::DateSystem::System1904);
    const EvaluationCase cases[] = {
        {u"=DATE(2024,3,1)", 45352.0 - 1462},
        {u"=DATE(1904,1,1)", 0.0},
        {u"=YEAR(0)", 1904.0},
        {u"=WEEKDAY(0)", 6.0}, // 1 January 1904 was a Friday
        {u"=EOMONTH(DATE(2024,1,15),0)", 45322.0 - 1462},
    };
    EXPECT_EVALUATES(cases);
}

TEST_F(Functions, finance) {
    const EvaluationCase cases[] = {
        {u"=PMT(0.08/12,10,10000)", -1037.0320893591606},
        {u"=PMT(0,10,1000)", -100.0},
        {u"=PMT(0.05,10,1000,0,1)", -123.337690443292},
        {u"=FV(0.06/12,10,-200,-500,1)", 2581.4033740601185},
        {u"=PV(0.08/12,240,500)", -59777.145851187815},
        {u"=NPV(0.1,-10000,3000,4200,6800)", 1188.4434123352207},
        {u"=IRR({-70000,12000,15000,18000,21000,26000})", 0.08663094803653171},
        {u"=IRR({1,2})", E::Number},
        {u"=RATE(48,-200,8000)", 0.007701472488246008},
        {u"=NPER(0.01,-100,1000)", 10.588644459791047},
        {u"=IPMT(0.1/12,1,36,8000)", -66.66666666666667},
        {u"=PPMT(0.1/12,1,36,8000)", -191.47083088403394},
        {u"=SLN(30000,7500,10)", 2250.0},
    };
    EXPECT_EVALUATES(cases);
}

} // namespace
} // namespace sheetserver::formula
