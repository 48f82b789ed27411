#!/usr/bin/env python3
"""The web page says what the app says: every text of web/texts.js that has the name of an app text
(app/l10n/texts.toml) has its words, in both languages, and both languages have the same keys."""
import json
import subprocess
import sys
import tomllib

root = sys.argv[1]
with open(f"{root}/app/l10n/texts.toml", "rb") as f:
    app = tomllib.load(f)
page = json.loads(subprocess.run(
    ["node", "--input-type=module", "-e",
     f"import {{ texts }} from '{root}/web/texts.js'; console.log(JSON.stringify(texts))"],
    check=True, capture_output=True, text=True).stdout)

problems = []
if set(page["en"]) != set(page["pt"]):
    problems.append(f"keys differ between en and pt: {sorted(set(page['en']) ^ set(page['pt']))}")
shared = 0
for key in page["en"]:
    if key not in app:
        continue
    shared += 1
    for language in ("en", "pt"):
        expected = app[key].get("text", app[key].get(language))
        if page[language].get(key) != expected:
            problems.append(f"{key} ({language}): page {page[language].get(key)!r}, app {expected!r}")
if shared < 10:
    problems.append(f"only {shared} texts shared with the app: were the app's names changed?")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
