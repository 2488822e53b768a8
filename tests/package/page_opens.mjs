// The workbench page as a package ships it, opened from disk in headless
// Chromium: its engine starts, an example archive beside it opens through
// the file input and lists the names arcdig lists, and nothing but the page
// itself is loaded. Exits non-zero, saying why, when it does not.
//   WORKBENCH_PAGE=PAGE node page_opens.mjs ARCHIVE NAME...
import { pathToFileURL } from 'node:url';
import { openPage, openThroughInput, pagePath } from '../web/harness.mjs';

const [archive, ...names] = process.argv.slice(2);
const { browser, page, requests, errors } = await openPage();
try {
  await openThroughInput(page, archive);
  const listed = (await page.evaluate(() => window.workbench.list())).map((entry) => entry.name);
  const missing = names.filter((name) => !listed.includes(name));
  const own = pathToFileURL(pagePath).href;
  const others = requests.filter((url) => url !== own && !url.startsWith('blob:') && !url.startsWith('data:'));
  const problems = [
    ...missing.map((name) => `${archive}: ${name} is not listed (listed: ${listed.join(', ')})`),
    ...others.map((url) => `the page asked for ${url}`),
    ...errors.map((message) => `the page failed: ${message}`),
  ];
  if (problems.length) {
    console.log(problems.join('\n'));
    process.exitCode = 1;
  }
} finally {
  await browser.close();
}
