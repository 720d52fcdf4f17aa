// HTML of the stand-in's pages. Every page loads /driver.js, which reports the page's arrival, runs the
// steps given in its query string and then takes further steps queued by the test.

export function escapeHtml(text) {
  return String(text).replace(
    /[&<>"']/g,
    (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c],
  );
}

function page({ title, body }) {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${escapeHtml(title)}</title>
<style>body{font:14px sans-serif;margin:16px;background:#fafafa;color:#111}code{word-break:break-all}</style>
<script src="/driver.js"></script>
</head>
<body>
${body}
</body>
</html>
`;
}

/** Any path: a page that names its own URL, so navigation tests can see where a window went. */
export function plainPage(url) {
  return page({
    title: `Stand-in ${url.pathname}`,
    body: `<h1 id="path">${escapeHtml(url.pathname)}</h1>\n<p>URL: <code id="url">${escapeHtml(url.href)}</code></p>`,
  });
}

/** The service's login page, with the back button that the shell hides on a short history. */
export function loginPage(url) {
  const returnTo = url.searchParams.get('url') ?? '';
  return page({
    title: 'Stand-in login',
    body: `<header><button type="button" data-area="Back" onclick="history.back()">Back</button></header>
<h1 id="path">Log in</h1>
<p>URL: <code id="url">${escapeHtml(url.href)}</code></p>
<p>Return to: <code id="return-to">${escapeHtml(returnTo)}</code></p>
<form id="login" action="/" method="get"><input name="email" type="email"><button type="submit">Log in</button></form>`,
  });
}

/** The page that drives the bridge; its steps come from the query string and the test's queue. */
export function driverPage(url) {
  return page({
    title: 'Stand-in bridge driver',
    body: `<h1 id="path">Bridge driver</h1>\n<p>URL: <code id="url">${escapeHtml(url.href)}</code></p>\n<ol id="log"></ol>`,
  });
}

/** Frames another page; the caller has already checked that src is an http(s) URL. */
export function frameHostPage(url, src, sandbox) {
  const sandboxAttr = sandbox === null ? '' : ` sandbox="${escapeHtml(sandbox)}"`;
  return page({
    title: 'Stand-in frame host',
    body: `<h1 id="path">Frame host</h1>
<p>URL: <code id="url">${escapeHtml(url.href)}</code></p>
<iframe id="frame" src="${escapeHtml(src)}"${sandboxAttr} width="800" height="400"></iframe>`,
  });
}
