<?xml version="1.0" encoding="utf-8"?>
<!--
  API documentation XML (one "topic") to an HTML page: the topic pages of the
  Legacy site and the editor's preview and design pages.

  Links to documented items come from lc:GenerateHyperlink(mode, cref,
  displayName, title); the mode tells the generator where the link stands:
  "link" (comment text), "type" (a type in a signature), "member" (member
  lists), "nav" (container and type hierarchy). Without a generator the text
  is shown plain.

  Design pages mark every documentation element with data-tag (its name),
  data-a-NAME (its attributes) and data-empty (no content), and every text the
  page adds with data-role, so that the XML stylesheet can rebuild the
  documentation XML from the edited page.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:lc="urn:LumenarClassic" exclude-result-prefixes="lc">
  <xsl:output method="html" encoding="utf-8" indent="no" doctype-system="about:legacy-compat"/>
  <xsl:strip-space elements="topic api groups group member parameters parameter typeParameters returns value list listheader item"/>

  <xsl:param name="isDocEditor" select="false()"/>
  <xsl:param name="editorMode" select="'preview'"/>
  <xsl:param name="compact" select="false()"/>
  <xsl:param name="contentEditable" select="false()"/>
  <xsl:param name="showSyntaxDefinition" select="false()"/>
  <xsl:param name="headerScript" select="''"/>
  <xsl:param name="header" select="''"/>
  <xsl:param name="footer" select="''"/>
  <xsl:param name="baseUri" select="''"/>

  <xsl:variable name="design" select="$isDocEditor and $editorMode = 'design'"/>
  <xsl:variable name="api" select="/topic/api"/>
  <xsl:variable name="linked" select="function-available('lc:GenerateHyperlink')"/>

  <!-- ===== page ===== -->

  <xsl:template match="/">
    <xsl:apply-templates select="topic"/>
  </xsl:template>

  <xsl:template match="topic">
    <html>
      <head>
        <meta charset="utf-8"/>
        <title><xsl:value-of select="normalize-space(title)"/></title>
        <xsl:if test="$isDocEditor and string($baseUri) != ''">
          <base href="{$baseUri}"/>
        </xsl:if>
        <style type="text/css">
body { font-family: Segoe UI, sans-serif; font-size: 10pt; margin: 0; }
.page-header { background: #f0f0f0; padding: 8px 12px; }
.page-header h1 { font-size: 14pt; margin: 2px 0; }
.content { padding: 8px 12px; }
.label { font-weight: bold; display: block; margin-top: 8px; }
.syntax { background: #f8f8f8; border: 1px solid #ddd; padding: 6px; }
table.members, table.list { border-collapse: collapse; }
table.members td, table.members th, table.list td { border: 1px solid #ddd; padding: 2px 6px; vertical-align: top; }
.note { border-left: 3px solid #88a; padding-left: 6px; }
.compact .page-header { padding: 4px 8px; }
[contenteditable=true] { outline: none; }
table.links { border-collapse: collapse; min-width: 50%; }
table.links td { padding: 1px 4px; }
table.links div.spare { min-height: 1.3em; border-bottom: 1px dashed #bbb; }
pre.codeSnippetCode { background: #f8f8f8; border: 1px solid #ddd; padding: 4px; }
</style>
        <!-- Empty, it writes nothing. -->
        <xsl:value-of select="$headerScript" disable-output-escaping="yes"/>
        <xsl:if test="$isDocEditor">
          <!-- What the editor calls: notifyModified, insertCode,
               insertDefinitionTable, checkSpareTableRow and insertNote. Every
               insertion is made of DOM nodes, so a title or an address never
               becomes markup. -->
          <script type="text/javascript">
function notifyModified() {
  if (window.external &amp;&amp; window.external.MarkAsModified) window.external.MarkAsModified();
}
// A block goes after the block that holds the caret (inline insertion would
// flatten it), and the caret into it.
function lcInsertNode(node) {
  var s = window.getSelection();
  var at = s &amp;&amp; s.rangeCount ? s.getRangeAt(0).startContainer : null;
  var el = at &amp;&amp; (at.nodeType === 1 ? at : at.parentElement);
  if (!el || !el.isContentEditable) return;
  while (el.parentElement &amp;&amp; el.parentElement.isContentEditable) el = el.parentElement;
  if (el.isContentEditable &amp;&amp; el.getAttribute('contenteditable') === 'true') {
    el.appendChild(node);
  } else {
    el.parentNode.insertBefore(node, el.nextSibling);
  }
  var r = document.createRange();
  r.selectNodeContents(node);
  r.collapse(false);
  s.removeAllRanges();
  s.addRange(r);
  notifyModified();
}
function lcMarked(tag, docTag, className, text) {
  var e = document.createElement(tag);
  if (className) e.className = className;
  e.setAttribute('data-tag', docTag);
  if (text) e.appendChild(document.createTextNode(text));
  return e;
}
function insertCode() {
  lcInsertNode(lcMarked('pre', 'code', 'code codeSnippetCode', 'code'));
}
function insertDefinitionTable() {
  var table = lcMarked('table', 'list', 'list definitionTable');
  table.setAttribute('data-a-type', 'table');
  var rows = [['listheader', 'Term', 'Description'], ['item', 'term', 'description']];
  for (var i = 0; i &lt; rows.length; i++) {
    var tr = lcMarked('tr', rows[i][0], rows[i][0]);
    tr.appendChild(lcMarked('td', 'term', 'term', rows[i][1]));
    tr.appendChild(lcMarked('td', 'description', 'description', rows[i][2]));
    table.appendChild(tr);
  }
  lcInsertNode(table);
}
function insertNote(kind, title, iconUri) {
  var note = lcMarked('div', 'note', 'note');
  note.setAttribute('data-a-type', kind);
  var label = document.createElement('span');
  label.className = 'label';
  label.setAttribute('data-role', 'label');
  label.setAttribute('contenteditable', 'false');
  if (iconUri) {
    var icon = document.createElement('img');
    icon.setAttribute('src', iconUri);
    icon.setAttribute('alt', '');
    label.appendChild(icon);
    label.appendChild(document.createTextNode(' '));
  }
  label.appendChild(document.createTextNode(title));
  note.appendChild(label);
  note.appendChild(lcMarked('div', 'para', 'para', 'text'));
  lcInsertNode(note);
}
// The exceptions and see-also tables end with one empty row for a new entry.
function checkSpareTableRow() {
  var ids = ['exceptions', 'seealso'];
  for (var i = 0; i &lt; ids.length; i++) {
    var table = document.getElementById(ids[i]);
    if (!table) continue;
    var spares = table.querySelectorAll('[data-spare]');
    var last = spares.length ? spares[spares.length - 1] : null;
    if (last &amp;&amp; last.textContent.replace(/\s+/g, '') === '') continue;
    var kind = ids[i] === 'exceptions' ? 'exception' : 'seealso';
    var cell = document.createElement('div');
    cell.className = kind + ' spare';
    cell.setAttribute('data-spare', kind);
    table.insertRow(-1).insertCell(0).appendChild(cell);
  }
}
document.addEventListener('input', function () { notifyModified(); });
</script>
        </xsl:if>
      </head>
      <body class="lumenar-page">
        <!-- A design page is an editor's page. -->
        <xsl:if test="$compact or $isDocEditor">
          <xsl:attribute name="class">
            <xsl:text>lumenar-page</xsl:text>
            <xsl:if test="$compact"> compact</xsl:if>
            <xsl:if test="$isDocEditor"> editor</xsl:if>
            <xsl:if test="$design"> design</xsl:if>
          </xsl:attribute>
        </xsl:if>
        <xsl:if test="string($header) != ''">
          <div class="header"><xsl:value-of select="$header" disable-output-escaping="yes"/></div>
        </xsl:if>
        <div class="page-header">
          <span class="kind"><xsl:value-of select="$api/@type"/></span>
          <h1><xsl:apply-templates select="title/node()" mode="title"/></h1>
          <xsl:if test="container">
            <div class="container">
              <xsl:value-of select="container/kind"/>
              <xsl:text>: </xsl:text>
              <!-- The "link" template in line (so the frequent links below). -->
              <xsl:choose>
                <xsl:when test="$linked">
                  <span data-role="link">
                    <xsl:value-of disable-output-escaping="yes"
                        select="lc:GenerateHyperlink('nav', string(container/id), string(container/name), '')"/>
                  </span>
                </xsl:when>
                <xsl:when test="string(container/name) != ''"><xsl:value-of select="container/name"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="substring-after(container/id, ':')"/></xsl:otherwise>
              </xsl:choose>
            </div>
          </xsl:if>
        </div>
        <div class="content">
          <xsl:choose>
            <xsl:when test="$design">
              <xsl:call-template name="syntax"/>
              <div class="doc-body" data-doc="true">
                <xsl:if test="$contentEditable">
                  <xsl:attribute name="contenteditable">true</xsl:attribute>
                </xsl:if>
                <xsl:apply-templates select="doc/node()"/>
                <!-- Empty tables where the comment has no such entries. -->
                <xsl:if test="not(doc/exception)">
                  <xsl:call-template name="link-table">
                    <xsl:with-param name="id" select="'exceptions'"/>
                  </xsl:call-template>
                </xsl:if>
                <xsl:if test="not(doc/seealso)">
                  <xsl:call-template name="link-table">
                    <xsl:with-param name="id" select="'seealso'"/>
                  </xsl:call-template>
                </xsl:if>
              </div>
            </xsl:when>
            <xsl:otherwise>
              <xsl:apply-templates select="doc/summary"/>
              <!-- A deprecated item's note, with the message its declaration gives. -->
              <xsl:if test="$api/deprecated">
                <div class="section deprecated-section">
                  <span class="label" data-role="label">Deprecated</span>
                  <xsl:if test="string($api/deprecated) != ''">
                    <p class="deprecated-message"><xsl:value-of select="$api/deprecated"/></p>
                  </xsl:if>
                </div>
              </xsl:if>
              <xsl:call-template name="syntax"/>
              <xsl:apply-templates select="doc/node()[not(self::summary or self::seealso)]"/>
            </xsl:otherwise>
          </xsl:choose>
          <xsl:if test="not($compact)">
            <xsl:call-template name="relations"/>
            <xsl:apply-templates select="groups/group"/>
            <xsl:if test="groups/moreMembers">
              <p class="more-members"><xsl:value-of select="groups/moreMembers/@count"/> more inherited members are not listed.</p>
            </xsl:if>
          </xsl:if>
          <xsl:if test="not($design) and doc/seealso">
            <div class="section seealso-section">
              <span class="label" data-role="label">See Also</span>
              <xsl:apply-templates select="doc/seealso"/>
            </div>
          </xsl:if>
        </div>
        <xsl:if test="string($footer) != ''">
          <div class="footer"><xsl:value-of select="$footer" disable-output-escaping="yes"/></div>
        </xsl:if>
      </body>
    </html>
  </xsl:template>

  <!-- The HTML serializer would write an end tag for it. -->
  <!-- Texts and other elements in this mode and the next two take the
       built-in rules (texts copied, elements' content in the same mode),
       which cost less than rules of our own. -->
  <xsl:template match="wbr" mode="title"><xsl:text disable-output-escaping="yes">&lt;wbr&gt;</xsl:text></xsl:template>

  <!-- ===== links ===== -->

  <xsl:template name="link">
    <xsl:param name="mode" select="'link'"/>
    <xsl:param name="cref"/>
    <xsl:param name="text" select="''"/>
    <xsl:param name="title" select="''"/>
    <xsl:choose>
      <xsl:when test="$linked">
        <span data-role="link">
          <xsl:value-of disable-output-escaping="yes"
              select="lc:GenerateHyperlink(string($mode), string($cref), string($text), string($title))"/>
        </span>
      </xsl:when>
      <xsl:when test="string($text) != ''"><xsl:value-of select="$text"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="substring-after($cref, ':')"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- "yes" when a link a comment wrote may stand as it is: http, https,
       mailto, or no scheme at all (relative, in-site, a fragment). Any other
       scheme ("javascript:", "data:") is shown as text. Blanks, tabs and line
       ends are ignored as the browser ignores them; letter case does not
       count. -->
  <xsl:template name="href-allowed">
    <xsl:param name="href"/>
    <xsl:variable name="h" select="translate(normalize-space($href), '&#9;&#10;&#13; ', '')"/>
    <xsl:variable name="scheme"
        select="translate(substring-before($h, ':'), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
    <xsl:choose>
      <xsl:when test="not(contains($h, ':')) or $scheme = ''">yes</xsl:when>
      <xsl:when test="translate(substring($scheme, 1, 1), 'abcdefghijklmnopqrstuvwxyz', '') != ''">yes</xsl:when>
      <xsl:when test="translate($scheme, 'abcdefghijklmnopqrstuvwxyz0123456789+-.', '') != ''">yes</xsl:when>
      <xsl:when test="$scheme = 'http' or $scheme = 'https' or $scheme = 'mailto'">yes</xsl:when>
      <xsl:otherwise>no</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The current element's @href as a link, or its content as plain text
       when the address is refused. `marked`: the element is a documentation
       element of its own (design pages rebuild it); `show-href`: an empty
       element shows its address. -->
  <xsl:template name="user-link">
    <xsl:param name="marked" select="false()"/>
    <xsl:param name="show-href" select="true()"/>
    <xsl:variable name="allowed">
      <xsl:call-template name="href-allowed"><xsl:with-param name="href" select="string(@href)"/></xsl:call-template>
    </xsl:variable>
    <xsl:choose>
      <xsl:when test="$allowed = 'yes'">
        <a href="{@href}">
          <xsl:if test="$marked"><xsl:call-template name="mark"/></xsl:if>
          <xsl:apply-templates/>
          <xsl:if test="$show-href and not(node())"><xsl:value-of select="@href"/></xsl:if>
        </a>
      </xsl:when>
      <xsl:otherwise>
        <span class="refused-link">
          <xsl:if test="$marked"><xsl:call-template name="mark"/></xsl:if>
          <xsl:apply-templates/>
          <xsl:if test="$show-href and not(node())"><xsl:value-of select="@href"/></xsl:if>
        </span>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The text of a cref link without text of its own: what the comment
       wrote (data-cref, "IList{T}" shown as IList<T>), not the documentation
       id it was resolved to. -->
  <xsl:template name="cref-text">
    <xsl:choose>
      <xsl:when test="normalize-space(.) != ''"><xsl:value-of select="string(.)"/></xsl:when>
      <xsl:when test="@data-cref"><xsl:value-of select="string(@data-cref)"/></xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- A type in a signature: mixed text and see elements. -->
  <xsl:template match="see" mode="type">
    <xsl:choose>
      <xsl:when test="$linked">
        <span data-role="link">
          <xsl:value-of disable-output-escaping="yes" select="lc:GenerateHyperlink('type', string(@cref), string(.), '')"/>
        </span>
      </xsl:when>
      <xsl:when test="string(.) != ''"><xsl:value-of select="."/></xsl:when>
      <xsl:otherwise><xsl:value-of select="substring-after(@cref, ':')"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- ===== syntax, parameters, relations ===== -->

  <!-- Nothing for an item without a declaration (the start page). -->
  <xsl:template name="syntax">
    <xsl:if test="(not($isDocEditor) or $showSyntaxDefinition) and string($api/prototype) != ''">
      <div class="section syntax-section">
        <span class="label" data-role="label">Syntax</span>
        <pre class="syntax"><xsl:value-of select="$api/prototype"/></pre>
        <xsl:if test="$api/typeParameters/typeParameter">
          <span class="label" data-role="label">Type Parameters</span>
          <ul class="type-parameters">
            <xsl:for-each select="$api/typeParameters/typeParameter">
              <li><code><xsl:value-of select="@name"/></code></li>
            </xsl:for-each>
          </ul>
        </xsl:if>
        <xsl:if test="$api/parameters/parameter">
          <span class="label" data-role="label">Parameters</span>
          <ul class="parameters">
            <xsl:for-each select="$api/parameters/parameter">
              <li>
                <code><xsl:value-of select="@name"/></code>
                <xsl:if test="type">
                  <xsl:text>: </xsl:text>
                  <xsl:apply-templates select="type/node()" mode="type"/>
                </xsl:if>
              </li>
            </xsl:for-each>
          </ul>
        </xsl:if>
        <xsl:if test="$api/returns/type">
          <span class="label" data-role="label">Return Value</span>
          <div class="returns-type"><xsl:apply-templates select="$api/returns/type/node()" mode="type"/></div>
        </xsl:if>
        <xsl:if test="$api/value/type">
          <span class="label" data-role="label">Property Value</span>
          <div class="value-type"><xsl:apply-templates select="$api/value/type/node()" mode="type"/></div>
        </xsl:if>
      </div>
    </xsl:if>
  </xsl:template>

  <xsl:template name="relations">
    <xsl:if test="$api/ancestor">
      <div class="section hierarchy">
        <span class="label">Inheritance Hierarchy</span>
        <ul>
          <xsl:for-each select="$api//ancestor">
            <xsl:sort select="count(ancestor::ancestor)" data-type="number" order="descending"/>
            <li>
              <xsl:call-template name="nav-link"/>
            </li>
          </xsl:for-each>
          <li><b><xsl:value-of select="$api/@name"/></b></li>
        </ul>
      </div>
    </xsl:if>
    <!-- Most pages have none of these. -->
    <xsl:if test="$api/derivedType | $api/implements | $api/implementedBy | $api/overrides">
    <xsl:call-template name="relation-list">
      <xsl:with-param name="label" select="'Derived Types'"/>
      <xsl:with-param name="items" select="$api/derivedType"/>
    </xsl:call-template>
    <xsl:call-template name="relation-list">
      <xsl:with-param name="label" select="'Implements'"/>
      <xsl:with-param name="items" select="$api/implements"/>
    </xsl:call-template>
    <xsl:call-template name="relation-list">
      <xsl:with-param name="label" select="'Implemented By'"/>
      <xsl:with-param name="items" select="$api/implementedBy"/>
    </xsl:call-template>
    <xsl:call-template name="relation-list">
      <xsl:with-param name="label" select="'Overrides'"/>
      <xsl:with-param name="items" select="$api/overrides"/>
    </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- A link to the current element's @id named by its @name. -->
  <xsl:template name="nav-link">
    <xsl:choose>
      <xsl:when test="$linked">
        <span data-role="link">
          <xsl:value-of disable-output-escaping="yes" select="lc:GenerateHyperlink('nav', string(@id), string(@name), '')"/>
        </span>
      </xsl:when>
      <xsl:when test="string(@name) != ''"><xsl:value-of select="@name"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="substring-after(@id, ':')"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="relation-list">
    <xsl:param name="label"/>
    <xsl:param name="items"/>
    <xsl:if test="$items">
      <div class="section relations">
        <span class="label"><xsl:value-of select="$label"/></span>
        <ul>
          <xsl:for-each select="$items">
            <li>
              <xsl:call-template name="nav-link"/>
            </li>
          </xsl:for-each>
        </ul>
      </div>
    </xsl:if>
  </xsl:template>

  <!-- Design pages: a run of exceptions (or see-also entries) becomes one
       table in its place, the first entry of the run standing for it; the
       table's last row is an empty one for a new entry (data-spare names the
       element it becomes). The first table of each kind has the id the
       editor looks for. -->
  <xsl:template name="link-table">
    <xsl:param name="id"/>
    <xsl:param name="items" select="/.."/>
    <xsl:variable name="kind">
      <xsl:choose>
        <xsl:when test="$id = 'exceptions'">exception</xsl:when>
        <xsl:otherwise>seealso</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <div class="section {$id}-section">
      <xsl:call-template name="label">
        <xsl:with-param name="text">
          <xsl:choose>
            <xsl:when test="$id = 'exceptions'">Exceptions</xsl:when>
            <xsl:otherwise>See Also</xsl:otherwise>
          </xsl:choose>
        </xsl:with-param>
      </xsl:call-template>
      <table class="links">
        <xsl:if test="not($items) or not($items[1]/preceding-sibling::*[local-name() = $kind])">
          <xsl:attribute name="id"><xsl:value-of select="$id"/></xsl:attribute>
        </xsl:if>
        <xsl:for-each select="$items">
          <tr><td><xsl:apply-templates select="."><xsl:with-param name="cell" select="true()"/></xsl:apply-templates></td></tr>
        </xsl:for-each>
        <tr><td><div class="{$kind} spare" data-spare="{$kind}"/></td></tr>
      </table>
    </div>
  </xsl:template>

  <!-- The entries of the run that starts at the current element. -->
  <xsl:template name="link-run">
    <xsl:param name="id"/>
    <xsl:variable name="name" select="local-name()"/>
    <xsl:if test="not(preceding-sibling::*[1][local-name() = $name])">
      <xsl:variable name="others" select="count(preceding-sibling::*[local-name() != $name])"/>
      <xsl:call-template name="link-table">
        <xsl:with-param name="id" select="$id"/>
        <xsl:with-param name="items"
            select=". | following-sibling::*[local-name() = $name][count(preceding-sibling::*[local-name() != $name]) = $others]"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- ===== member lists ===== -->

  <xsl:template match="group">
    <div class="section members">
      <span class="label"><xsl:value-of select="@name"/></span>
      <table class="members">
        <tr><th>Name</th><th>Description</th></tr>
        <xsl:for-each select="member">
          <tr class="member {@type} {@visibility}">
            <xsl:if test="@inherited = 'true' or @static = 'true'">
              <xsl:attribute name="class">
                <xsl:value-of select="concat('member ', @type, ' ', @visibility)"/>
                <xsl:if test="@inherited = 'true'"> inherited</xsl:if>
                <xsl:if test="@static = 'true'"> static</xsl:if>
              </xsl:attribute>
            </xsl:if>
            <td>
              <!-- The title carries the parameter types, so that overloads
                   can be told apart. -->
              <xsl:choose>
                <xsl:when test="$linked">
                  <span data-role="link">
                    <xsl:value-of disable-output-escaping="yes"
                        select="lc:GenerateHyperlink('member', string(@id), string(@title), string(@title))"/>
                  </span>
                </xsl:when>
                <xsl:when test="string(@title) != ''"><xsl:value-of select="@title"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="substring-after(@id, ':')"/></xsl:otherwise>
              </xsl:choose>
            </td>
            <td class="member-summary">
              <xsl:choose>
                <xsl:when test="$design">
                  <div class="memberSummary" data-id="{@id}">
                    <xsl:apply-templates select="doc/summary/node()" mode="member"/>
                  </div>
                </xsl:when>
                <xsl:otherwise><xsl:apply-templates select="doc/summary/node()" mode="member"/></xsl:otherwise>
              </xsl:choose>
            </td>
          </tr>
        </xsl:for-each>
      </table>
    </div>
  </xsl:template>

  <!-- Member summaries are shown, never edited here: the server writes
       texts of its own into them ("Overloaded. ", "(Inherited from ...)"),
       which a save would put into the member's comment. -->
  <xsl:template match="*" mode="member"><xsl:apply-templates select="."/></xsl:template>

  <!-- ===== documentation content ===== -->

  <!-- Marks an element for the way back and copies its attributes. -->
  <xsl:template name="mark">
    <xsl:attribute name="data-tag"><xsl:value-of select="local-name()"/></xsl:attribute>
    <xsl:for-each select="@*">
      <xsl:attribute name="{concat('data-a-', translate(local-name(), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz'))}">
        <xsl:value-of select="."/>
      </xsl:attribute>
    </xsl:for-each>
    <xsl:if test="not(node())">
      <xsl:attribute name="data-empty">true</xsl:attribute>
    </xsl:if>
  </xsl:template>

  <xsl:template name="label">
    <xsl:param name="text"/>
    <span class="label" data-role="label" contenteditable="false"><xsl:value-of select="$text"/></span>
  </xsl:template>

  <!-- Block sections with a heading. -->
  <xsl:template match="summary | remarks | returns | value | example | permission | threadsafety | author
                       | since | version | event | preliminary | exclude">
    <div class="section {local-name()}">
      <xsl:call-template name="mark"/>
      <xsl:if test="$design and self::summary and not(preceding-sibling::summary)">
        <xsl:attribute name="id">summaryContent</xsl:attribute>
        <xsl:attribute name="tabindex">-1</xsl:attribute>
      </xsl:if>
      <xsl:variable name="heading">
        <xsl:choose>
          <xsl:when test="self::summary"/>
          <xsl:when test="self::remarks">Remarks</xsl:when>
          <xsl:when test="self::returns">Return Value</xsl:when>
          <xsl:when test="self::value">Property Value</xsl:when>
          <xsl:when test="self::example">Example</xsl:when>
          <xsl:when test="self::permission">Permission</xsl:when>
          <xsl:when test="self::threadsafety">Thread Safety</xsl:when>
          <xsl:when test="self::author">Author</xsl:when>
          <xsl:when test="self::since">Since</xsl:when>
          <xsl:when test="self::version">Version</xsl:when>
          <xsl:when test="self::event">Event</xsl:when>
          <xsl:when test="self::preliminary">Preliminary</xsl:when>
          <xsl:when test="self::exclude">Excluded from the documentation</xsl:when>
        </xsl:choose>
      </xsl:variable>
      <xsl:if test="string($heading) != ''">
        <xsl:call-template name="label"><xsl:with-param name="text" select="$heading"/></xsl:call-template>
      </xsl:if>
      <xsl:apply-templates/>
    </div>
  </xsl:template>

  <xsl:template match="param | typeparam">
    <div class="section {local-name()}">
      <xsl:call-template name="mark"/>
      <xsl:call-template name="label">
        <xsl:with-param name="text">
          <xsl:value-of select="concat(substring('Type ', 1, 5 * boolean(self::typeparam)), 'Parameter ', @name)"/>
          <xsl:variable name="name" select="@name"/>
          <xsl:if test="self::param and $api/parameters/parameter[@name = $name]/type">
            <xsl:value-of select="concat(': ', normalize-space($api/parameters/parameter[@name = $name]/type))"/>
          </xsl:if>
        </xsl:with-param>
      </xsl:call-template>
      <xsl:apply-templates/>
    </div>
  </xsl:template>

  <xsl:template match="exception">
    <xsl:param name="cell" select="false()"/>
    <xsl:choose>
      <xsl:when test="$design and not($cell)">
        <xsl:call-template name="link-run"><xsl:with-param name="id" select="'exceptions'"/></xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:call-template name="exception-entry"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="exception-entry">
    <div class="section exception">
      <xsl:call-template name="mark"/>
      <span class="label" data-role="label" contenteditable="false">
        <xsl:text>Exception </xsl:text>
        <xsl:call-template name="link">
          <xsl:with-param name="cref" select="string(@cref)"/>
          <xsl:with-param name="text" select="string(@data-cref)"/>
        </xsl:call-template>
      </span>
      <xsl:apply-templates/>
    </div>
  </xsl:template>

  <xsl:template match="seealso">
    <xsl:param name="cell" select="false()"/>
    <xsl:choose>
      <xsl:when test="$design and not($cell)">
        <xsl:call-template name="link-run"><xsl:with-param name="id" select="'seealso'"/></xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:call-template name="seealso-entry"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="seealso-entry">
    <div class="seealso">
      <xsl:call-template name="mark"/>
      <xsl:choose>
        <xsl:when test="@cref">
          <xsl:call-template name="link">
            <xsl:with-param name="cref" select="string(@cref)"/>
            <xsl:with-param name="text"><xsl:call-template name="cref-text"/></xsl:with-param>
          </xsl:call-template>
        </xsl:when>
        <xsl:when test="@href"><xsl:call-template name="user-link"/></xsl:when>
        <xsl:otherwise><xsl:apply-templates/></xsl:otherwise>
      </xsl:choose>
    </div>
  </xsl:template>

  <xsl:template match="note">
    <div class="note">
      <xsl:call-template name="mark"/>
      <xsl:call-template name="label">
        <xsl:with-param name="text">
          <xsl:choose>
            <xsl:when test="@type = 'caution'">Caution</xsl:when>
            <xsl:when test="@type = 'important'">Important</xsl:when>
            <xsl:when test="@type = 'tip'">Tip</xsl:when>
            <xsl:otherwise>Note</xsl:otherwise>
          </xsl:choose>
        </xsl:with-param>
      </xsl:call-template>
      <xsl:apply-templates/>
    </div>
  </xsl:template>

  <xsl:template match="para | p">
    <div class="para"><xsl:call-template name="mark"/><xsl:apply-templates/></div>
  </xsl:template>

  <xsl:template match="code">
    <pre class="code codeSnippetCode"><xsl:call-template name="mark"/><xsl:apply-templates/></pre>
  </xsl:template>

  <xsl:template match="c">
    <code><xsl:call-template name="mark"/><xsl:apply-templates/></code>
  </xsl:template>

  <xsl:template match="b | i | u">
    <xsl:element name="{local-name()}"><xsl:call-template name="mark"/><xsl:apply-templates/></xsl:element>
  </xsl:template>

  <xsl:template match="br">
    <br><xsl:call-template name="mark"/></br>
  </xsl:template>

  <xsl:template match="a">
    <xsl:call-template name="user-link">
      <xsl:with-param name="marked" select="true()"/>
      <xsl:with-param name="show-href" select="false()"/>
    </xsl:call-template>
  </xsl:template>

  <!-- An image without a source (the comment check drops one it refuses)
       is its alternative text on a page: an empty source loads the page
       itself. Design pages keep the element for the editor. -->
  <xsl:template match="img">
    <xsl:choose>
      <xsl:when test="not($design) and normalize-space(@src) = ''"><xsl:value-of select="@alt"/></xsl:when>
      <xsl:otherwise><img src="{@src}" alt="{@alt}"><xsl:call-template name="mark"/></img></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="paramref | typeparamref">
    <i class="{local-name()}"><xsl:call-template name="mark"/><xsl:value-of select="@name"/></i>
  </xsl:template>

  <xsl:template match="see">
    <xsl:choose>
      <!-- Design pages: reference and language-word links that the editor
           reads (class and title) and rewrites. -->
      <xsl:when test="$design and (@cref or @langword)">
        <a href="#">
          <xsl:attribute name="class">
            <xsl:choose>
              <xsl:when test="@cref">seecref</xsl:when>
              <xsl:otherwise>seelangword</xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
          <xsl:attribute name="title"><xsl:value-of select="@cref | @langword[not(current()/@cref)]"/></xsl:attribute>
          <xsl:call-template name="mark"/>
          <xsl:variable name="text">
            <xsl:choose>
              <xsl:when test="@cref"><xsl:call-template name="cref-text"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="@langword"/></xsl:otherwise>
            </xsl:choose>
          </xsl:variable>
          <xsl:choose>
            <xsl:when test="string($text) != ''"><xsl:value-of select="$text"/></xsl:when>
            <xsl:when test="contains(@cref, ':')"><xsl:value-of select="substring-after(@cref, ':')"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="@cref"/></xsl:otherwise>
          </xsl:choose>
        </a>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="see-span"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="see-span">
    <span class="see">
      <xsl:call-template name="mark"/>
      <xsl:choose>
        <xsl:when test="@cref">
          <xsl:call-template name="link">
            <xsl:with-param name="cref" select="string(@cref)"/>
            <xsl:with-param name="text"><xsl:call-template name="cref-text"/></xsl:with-param>
          </xsl:call-template>
        </xsl:when>
        <xsl:when test="@langword"><code><xsl:value-of select="@langword"/></code></xsl:when>
        <xsl:when test="@href"><xsl:call-template name="user-link"/></xsl:when>
        <xsl:otherwise><xsl:apply-templates/></xsl:otherwise>
      </xsl:choose>
    </span>
  </xsl:template>

  <!-- Lists: bullet, number or table. -->
  <xsl:template match="list">
    <xsl:choose>
      <xsl:when test="@type = 'table'">
        <table class="list"><xsl:call-template name="mark"/><xsl:apply-templates mode="table"/></table>
      </xsl:when>
      <xsl:when test="@type = 'number'">
        <ol><xsl:call-template name="mark"/><xsl:apply-templates/></ol>
      </xsl:when>
      <xsl:otherwise>
        <ul><xsl:call-template name="mark"/><xsl:apply-templates/></ul>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="listheader | item">
    <li class="{local-name()}"><xsl:call-template name="mark"/><xsl:apply-templates/></li>
  </xsl:template>

  <xsl:template match="term">
    <b class="term"><xsl:call-template name="mark"/><xsl:apply-templates/></b>
  </xsl:template>

  <xsl:template match="description">
    <div class="description"><xsl:call-template name="mark"/><xsl:apply-templates/></div>
  </xsl:template>

  <xsl:template match="listheader | item" mode="table">
    <tr class="{local-name()}">
      <xsl:call-template name="mark"/>
      <xsl:choose>
        <xsl:when test="term | description">
          <xsl:apply-templates select="term | description" mode="table"/>
        </xsl:when>
        <xsl:otherwise><td><xsl:apply-templates/></td></xsl:otherwise>
      </xsl:choose>
    </tr>
  </xsl:template>

  <xsl:template match="term | description" mode="table">
    <td class="{local-name()}"><xsl:call-template name="mark"/><xsl:apply-templates/></td>
  </xsl:template>

  <xsl:template match="text()" mode="table"/>

  <!-- Unknown elements keep their content. -->
  <xsl:template match="*">
    <span class="unknown"><xsl:call-template name="mark"/><xsl:apply-templates/></span>
  </xsl:template>

</xsl:stylesheet>
