"""Turns the user guide (Markdown) into one HTML page a clerk opens in any web
browser. Pictures and links keep their relative names, so the page shows the
screenshots that lie beside it in screenshots/, and the guide's links to its
own sections land on the headings (each heading gets the id such a link
names: "When something goes wrong" -> #when-something-goes-wrong).

Usage: user_guide_html.py GUIDE.md PAGE.html

Needs Debian's python3-markdown (in scripts/install-deps).
"""
import html
import re
import sys

try:
    import markdown
except ImportError:
    sys.exit("user_guide_html: the Python module markdown is missing "
             "(Debian's python3-markdown; scripts/install-deps installs it)")

STYLE = """
body { font-family: "Segoe UI", Tahoma, Arial, sans-serif; font-size: 11pt;
       line-height: 1.45; max-width: 52em; margin: 1.5em auto; padding: 0 1em;
       color: #1b1b1b; }
h1 { font-size: 1.7em; border-bottom: 2px solid #1d5c96; padding-bottom: .2em; }
h2 { font-size: 1.35em; margin-top: 1.8em; color: #1d5c96; }
h3 { font-size: 1.1em; margin-top: 1.4em; }
table { border-collapse: collapse; margin: .8em 0; }
th, td { border: 1px solid #b8c4d0; padding: .3em .6em; text-align: left;
         vertical-align: top; }
th { background: #e8eef5; }
code { font-family: Consolas, "Courier New", monospace; font-size: .95em;
       background: #f1f3f5; padding: 0 .2em; }
pre { background: #f1f3f5; padding: .6em .8em; overflow-x: auto; }
pre code { padding: 0; }
img { max-width: 100%; border: 1px solid #b8c4d0; }
"""


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: user_guide_html.py GUIDE.md PAGE.html")
    with open(argv[1], encoding="utf-8") as f:
        text = f.read()
    heading = re.search(r"^# (.+)$", text, re.MULTILINE)
    title = heading.group(1).strip() if heading else "User guide"
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                             output_format="html")
    page = (
        "<!DOCTYPE html>\n"
        '<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n"
        f"</head>\n<body>\n{body}\n</body>\n</html>\n")
    with open(argv[2], "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main(sys.argv)
