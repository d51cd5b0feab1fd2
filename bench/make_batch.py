"""A generated asset package of N cases, registered as a batch of the stand-in.

    python3 bench/make_batch.py --cases N --dir D --name B [--xlsx]

Writes D/cases/<debtor>_HT<n>/ (an ID card, a contract, an overdue statement
and a repayment record each) and the ledger D/台账.csv (or .xlsx), then
creates batch B over them in the data directory of $KESTRELO_DATA_DIR. The
benchmarks of this folder use it; it is no test.
"""
import argparse
import csv
import os
import subprocess
import sys

RESOURCES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "resources")
HEADERS = ["序号", "案件ID", "姓名", "身份证号", "手机号", "住址", "借款合同编号", "借款日期",
           "借款金额", "逾期本金", "逾期利息", "合同年利率", "放款机构"]
SURNAMES = "赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华"
FILES = ("扫描件_身份证_001.png", "扫描件_借款合同_001.png", "扫描件_逾期还款查询单_001.png")
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082")


def debtor(i):
    return SURNAMES[i % len(SURNAMES)] + GIVEN[(i // len(SURNAMES)) % len(GIVEN)] \
        + GIVEN[(i // 7) % len(GIVEN)]


def row(i):
    case_id = f"HT{i:07d}"
    return [str(i + 1), case_id, debtor(i), f"3101151988{i % 10000:04d}{i % 1000:03d}1",
            f"138{i:08d}", f"上海市浦东新区世纪大道{100 + i % 900}号", f"JK-2021-{i:06d}",
            "2021-03-15", "50000", f"{30000 + i % 5000}.40", f"{2000 + i % 900}.15", "15.4%",
            "示例消费金融有限公司"]


def make_cases(folder, n):
    rows = []
    for i in range(n):
        r = row(i)
        case = os.path.join(folder, "cases", f"{r[2]}_{r[1]}")
        os.makedirs(case, exist_ok=True)
        for name in FILES:
            with open(os.path.join(case, name), "wb") as f:
                f.write(PNG)
        with open(os.path.join(case, "还款流水.txt"), "w", encoding="utf-8") as f:
            f.write(f"{r[7]} 放款 {r[8]}\n")
        rows.append(r)
    return rows


def write_ledger(folder, rows, xlsx):
    if xlsx:
        sys.path.insert(0, RESOURCES)
        from atoms._base import xlsx_writer
        path = os.path.join(folder, "台账.xlsx")
        with open(path, "wb") as f:
            f.write(xlsx_writer.workbook_bytes("台账", HEADERS, rows))
        return path
    path = os.path.join(folder, "台账.csv")
    with open(path, "w", encoding="utf-8", newline="") as f:
        csv.writer(f).writerows([HEADERS] + rows)
    return path


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cases", type=int, required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--xlsx", action="store_true")
    a = p.parse_args()
    rows = make_cases(a.dir, a.cases)
    ledger = write_ledger(a.dir, rows, a.xlsx)
    subprocess.run([sys.executable, "-m", "atoms.batch", "create", "--name", a.name,
                    "--cases-dir", os.path.join(a.dir, "cases"), "--taizhang", ledger],
                   cwd=RESOURCES, env={**os.environ, "PYTHONPATH": RESOURCES},
                   check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
