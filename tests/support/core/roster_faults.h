#pragma once
// Payroll people that no declaration may carry, each as the service's payroll reply writes a
// person and with the refusal that names them, beside one sound person. The roster's doors (the
// rule itself, the declaration page and the agent's roster step) all run this one table.
#include <string>
#include <vector>

namespace tavrino::test {

struct RosterFault {
    std::string person;   // one person of a payroll reply (JSON)
    std::string refusal;  // what the door answers
};

inline const std::vector<RosterFault>& rosterFaults() {
    static const std::vector<RosterFault> kFaults = {
        {R"({"xm":"甲","zzhm":"ABC","sre":5000})", "「甲」的证件号码格式不正确，整批人员未写入"},
        {R"({"xm":"乙","zzhm":"330106198506120016","sre":5000})", "「乙」的证件号码格式不正确，整批人员未写入"},
        // Born on 30 February, with the check digit that would otherwise agree.
        {R"({"xm":"丙","zzhm":"330106199002300017","sre":5000})", "「丙」的证件号码格式不正确，整批人员未写入"},
        {R"({"xm":"丁","zzhm":"1111111111111111111111111111111111111111","sre":5000})",
         "「丁」的证件号码格式不正确，整批人员未写入"},
        {R"({"xm":"戊","zzlx":"护照","zzhm":"<script>","sre":5000})", "「戊」的证件号码格式不正确，整批人员未写入"},
        {R"({"xm":"己","zzhm":"11010519900307005X","lxdh":"x","sre":5000})", "「己」的联系电话格式不正确，整批人员未写入"},
        {R"({"xm":"庚","zzhm":"11010519900307005X","rzsgrq":"2024-13-45","sre":5000})",
         "「庚」的任职受雇日期须为有效日期（YYYY-MM-DD），整批人员未写入"},
        {R"({"xm":"辛","zzhm":"11010519900307005X","rzsgrq":"9999-12-31","sre":5000})",
         "「辛」的任职受雇日期不能晚于今天，整批人员未写入"},
        {R"({"xm":"壬","zzhm":"11010519900307005X","sre":-5000})", "「壬」的收入额不在 0 至 1 万亿元之间，整批人员未写入"},
        {R"({"xm":"癸","zzhm":"11010519900307005X","sre":5000,"zfgjj":400.005})",
         "「癸」的公积金最多两位小数，整批人员未写入"},
    };
    return kFaults;
}

// A person every door lets through: ID, phone and hire date as a sheet writes them, amounts in cents.
inline constexpr const char* kSoundPerson =
    R"({"xm":"张三","zzlx":"居民身份证","zzhm":"330106198506120015","lxdh":"0571-87654321","rzsgrq":"2020/3/5",)"
    R"("sre":5000.5,"jbylaobxf":400,"jbylbxf":100.25,"sybxf":0,"zfgjj":0})";

}  // namespace tavrino::test
